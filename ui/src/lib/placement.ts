// Where a pop-up menu opens so that it stays inside its bounds.

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function placePopup(
  point: { x: number; y: number },
  size: { width: number; height: number },
  bounds?: Rect,
  margin = 8,
): { x: number; y: number } {
  const b = bounds ?? { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  let x = point.x;
  let y = point.y;
  if (x + size.width > b.right - margin) x = point.x - size.width;
  if (y + size.height > b.bottom - margin) y = point.y - size.height;
  x = Math.min(Math.max(x, b.left + margin), b.right - margin - size.width);
  y = Math.min(Math.max(y, b.top + margin), b.bottom - margin - size.height);
  return { x, y };
}
