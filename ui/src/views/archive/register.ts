// Offers the archive view to the shell.
import { registerView } from "../shell/viewRegistry";
import { ArchiveView } from "./ArchiveView";

registerView("archive", { component: ArchiveView });
