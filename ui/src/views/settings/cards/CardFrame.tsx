// A collapsible card of the application settings.
import { ChevronDown } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../../../lib/cn";
import { Badge, Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../../lib/ui/controls";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "../../../lib/ui/overlays";

export function CardFrame({
  title,
  description,
  count,
  open,
  onOpenChange,
  children,
}: {
  title: string;
  description: string;
  count?: number;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  children: ReactNode;
}) {
  return (
    <Collapsible open={open} onOpenChange={onOpenChange} asChild>
      <Card>
        <CollapsibleTrigger asChild>
          <CardHeader className="cursor-pointer">
            <CardTitle className="flex items-center gap-2 text-sm">
              {title}
              {count !== undefined && <Badge variant="muted">{count}</Badge>}
              <ChevronDown className={cn("ml-auto h-4 w-4 transition-transform", open && "rotate-180")} aria-hidden />
            </CardTitle>
            <CardDescription>{description}</CardDescription>
          </CardHeader>
        </CollapsibleTrigger>
        <CollapsibleContent>
          <CardContent className="space-y-3">{children}</CardContent>
        </CollapsibleContent>
      </Card>
    </Collapsible>
  );
}
