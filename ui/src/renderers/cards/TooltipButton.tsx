// A button with a tooltip; the tooltip text doubles as its accessible name.
import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import * as Tooltip from "@radix-ui/react-tooltip";

export interface TooltipButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "content"> {
  content: ReactNode;
}

export const TooltipButton = forwardRef<HTMLButtonElement, TooltipButtonProps>(function TooltipButton(
  { content, children, type = "button", "aria-label": ariaLabel, ...props },
  ref,
) {
  const label = ariaLabel ?? (typeof content === "string" ? content : undefined);
  return (
    <Tooltip.Provider delayDuration={300}>
      <Tooltip.Root>
        <Tooltip.Trigger asChild>
          <button ref={ref} type={type} aria-label={label} {...props}>
            {children}
          </button>
        </Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content
            sideOffset={4}
            className="z-50 rounded-md bg-popover px-2 py-1 text-px12 text-popover-foreground shadow-md"
          >
            {content}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
    </Tooltip.Provider>
  );
});
