// A click on a hidden anchor: how the page hands an address to the browser (a new tab or a
// download) without navigating itself. The anchor never outlives the click.
export function clickHiddenAnchor(setup: (a: HTMLAnchorElement) => void): void {
  const a = document.createElement("a");
  setup(a);
  a.style.display = "none";
  document.body.appendChild(a);
  try {
    a.click();
  } finally {
    a.remove();
  }
}
