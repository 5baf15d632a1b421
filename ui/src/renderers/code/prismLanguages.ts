// Grammars the highlighter's bundle lacks but session files often hold. Import order
// matters: the global instance first, then each grammar after the ones it extends.
import { Prism } from "./prismGlobal";
import "prismjs/components/prism-bash";
import "prismjs/components/prism-scss";
import "prismjs/components/prism-java";
import "prismjs/components/prism-markup-templating";
import "prismjs/components/prism-php";
import "prismjs/components/prism-ruby";
import "prismjs/components/prism-docker";
import "prismjs/components/prism-toml";
import "prismjs/components/prism-ini";
import "prismjs/components/prism-makefile";

export { Prism };
