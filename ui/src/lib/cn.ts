import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// The theme's fixed small sizes are font sizes too, so `text-px12` and `text-sm`
// on one element must not both survive the merge.
const merge = extendTailwindMerge({
  extend: {
    classGroups: {
      "font-size": [{ text: ["px6", "px8", "px9", "px10", "px11", "px12", "px13", "px14", "2xs", "3xs"] }],
    },
  },
});

export function cn(...inputs: ClassValue[]): string {
  return merge(clsx(inputs));
}
