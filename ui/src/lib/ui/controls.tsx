// Basic controls: styling only, behaviour is the platform's or Radix's.
import { Slot } from "@radix-ui/react-slot";
import { cva, type VariantProps } from "class-variance-authority";
import {
  forwardRef,
  type ButtonHTMLAttributes,
  type HTMLAttributes,
  type InputHTMLAttributes,
  type LabelHTMLAttributes,
  type TextareaHTMLAttributes,
} from "react";
import { cn } from "../cn";

export const buttonVariants = cva(
  "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-medium transition-colors focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50",
  {
    variants: {
      variant: {
        default: "bg-primary text-primary-foreground hover:bg-primary/90",
        destructive: "bg-destructive text-destructive-foreground hover:bg-destructive/90",
        outline: "border border-border bg-background hover:bg-muted",
        secondary: "bg-secondary text-secondary-foreground hover:bg-secondary/80",
        ghost: "hover:bg-muted",
        link: "text-primary underline-offset-4 hover:underline",
        accent: "bg-accent text-accent-foreground hover:bg-accent/90",
        success: "bg-success text-success-foreground hover:bg-success/90",
        warning: "bg-warning text-warning-foreground hover:bg-warning/90",
      },
      size: {
        default: "h-9 px-4 py-2",
        sm: "h-8 px-3 text-xs",
        lg: "h-10 px-6",
        icon: "h-9 w-9",
        "icon-sm": "h-7 w-7",
        "icon-lg": "h-10 w-10",
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof buttonVariants> {
  asChild?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(({ className, variant, size, asChild, ...props }, ref) => {
  const Comp = asChild ? Slot : "button";
  return <Comp ref={ref} className={cn(buttonVariants({ variant, size }), className)} {...props} />;
});
Button.displayName = "Button";

const inputVariants = cva(
  "flex w-full rounded-md border bg-input text-foreground placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50",
  {
    variants: {
      variant: { default: "border-border", error: "border-destructive", ghost: "border-transparent bg-transparent" },
      size: { default: "h-9 px-3 text-sm", sm: "h-8 px-2 text-xs", lg: "h-10 px-4" },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "size">, VariantProps<typeof inputVariants> {}

export const Input = forwardRef<HTMLInputElement, InputProps>(({ className, variant, size, ...props }, ref) => (
  <input ref={ref} className={cn(inputVariants({ variant, size }), className)} {...props} />
));
Input.displayName = "Input";

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(({ className, ...props }, ref) => (
  <textarea ref={ref} className={cn("flex min-h-16 w-full rounded-md border border-border bg-input px-3 py-2 text-sm", className)} {...props} />
));
Textarea.displayName = "Textarea";

const labelVariants = cva("text-sm font-medium", {
  variants: { variant: { default: "text-foreground", muted: "text-muted-foreground", destructive: "text-destructive" } },
  defaultVariants: { variant: "default" },
});

export function Label({ className, variant, ...props }: LabelHTMLAttributes<HTMLLabelElement> & VariantProps<typeof labelVariants>) {
  return <label className={cn(labelVariants({ variant }), className)} {...props} />;
}

const cardVariants = cva("rounded-xl text-card-foreground", {
  variants: {
    variant: {
      default: "border border-border bg-card",
      elevated: "bg-card shadow-md",
      interactive: "border border-border bg-card transition-colors hover:border-accent/50 hover:bg-muted/40",
      glass: "glass",
      outline: "border border-border",
    },
  },
  defaultVariants: { variant: "default" },
});

type DivProps = HTMLAttributes<HTMLDivElement>;

export function Card({ className, variant, ...props }: DivProps & VariantProps<typeof cardVariants>) {
  return <div className={cn(cardVariants({ variant }), className)} {...props} />;
}
export const CardHeader = ({ className, ...p }: DivProps) => <div className={cn("flex flex-col gap-1.5 p-4", className)} {...p} />;
export const CardTitle = ({ className, ...p }: HTMLAttributes<HTMLHeadingElement>) => (
  <h3 className={cn("text-base font-semibold leading-none", className)} {...p} />
);
export const CardDescription = ({ className, ...p }: HTMLAttributes<HTMLParagraphElement>) => (
  <p className={cn("text-sm text-muted-foreground", className)} {...p} />
);
export const CardContent = ({ className, ...p }: DivProps) => <div className={cn("p-4 pt-0", className)} {...p} />;
export const CardFooter = ({ className, ...p }: DivProps) => <div className={cn("flex items-center p-4 pt-0", className)} {...p} />;

export const badgeVariants = cva("inline-flex items-center rounded-md border font-medium", {
  variants: {
    variant: {
      default: "border-transparent bg-primary text-primary-foreground",
      secondary: "border-transparent bg-secondary text-secondary-foreground",
      destructive: "border-transparent bg-destructive/10 text-destructive",
      outline: "border-border text-foreground",
      accent: "border-transparent bg-accent/10 text-accent",
      success: "border-transparent bg-success/10 text-success",
      warning: "border-transparent bg-warning/10 text-warning",
      info: "border-transparent bg-info/10 text-info",
      muted: "border-transparent bg-muted text-muted-foreground",
    },
    size: { default: "px-2 py-0.5 text-xs", sm: "px-1.5 text-px10", lg: "px-3 py-1 text-sm" },
  },
  defaultVariants: { variant: "default", size: "default" },
});

export function Badge({ className, variant, size, ...props }: HTMLAttributes<HTMLSpanElement> & VariantProps<typeof badgeVariants>) {
  return <span className={cn(badgeVariants({ variant, size }), className)} {...props} />;
}

const alertVariants = cva("relative w-full rounded-lg border p-4 text-sm", {
  variants: {
    variant: {
      default: "border-border bg-card text-foreground",
      destructive: "border-destructive/50 bg-destructive/5 text-destructive",
      success: "border-success/50 bg-success/5 text-success",
      warning: "border-warning/50 bg-warning/5 text-warning",
      info: "border-info/50 bg-info/5 text-info",
    },
  },
  defaultVariants: { variant: "default" },
});

export function Alert({ className, variant, ...props }: DivProps & VariantProps<typeof alertVariants>) {
  return <div role="alert" className={cn(alertVariants({ variant }), className)} {...props} />;
}
export const AlertTitle = ({ className, ...p }: HTMLAttributes<HTMLHeadingElement>) => (
  <h5 className={cn("mb-1 font-medium leading-none", className)} {...p} />
);
export const AlertDescription = ({ className, ...p }: DivProps) => <div className={cn("text-sm opacity-90", className)} {...p} />;
