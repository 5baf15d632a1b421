// The grammar files below register themselves on a global Prism; point that at the
// highlighter's own instance before any of them is evaluated.
import { Prism } from "prism-react-renderer";

(globalThis as { Prism?: unknown }).Prism = Prism;

export { Prism };
