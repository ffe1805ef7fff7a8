//! Step 3: how an AI agent connects to the program, as a command line or an address to copy.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Bot, Check, Copy, ExternalLink, Globe, Terminal } from "lucide-react";
import { Button, Tabs, TabsContent, TabsList, TabsTrigger } from "@app/kit";
import { writeText } from "@app/shell/clipboard";
import { openUrl } from "@app/shell/opener";
import { toast } from "@app/start/toast";
import { webAppBaseUrl } from "@features/cloud";
import { MCP_DOC_PATH, MCP_HTTP_ADDRESS, MCP_NPX_COMMAND } from "./mockMaps";
import { StepHeader } from "./StepHeader";

type CopyTarget = "npx" | "http";

/** How long a copy button keeps its check mark. */
export const COPIED_MARK_MS = 2000;

function CopyField({ id, label, value, hint, copied, onCopy }: { id: string; label: string; value: string; hint: string; copied: boolean; onCopy: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-2 pt-2">
      <label htmlFor={id} className="text-xs font-medium">
        {label}
      </label>
      <div className="flex gap-2">
        <input
          id={id}
          readOnly
          value={value}
          onClick={(e) => e.currentTarget.select()}
          className="h-9 min-w-0 flex-1 rounded-md border border-input bg-muted/40 px-3 font-mono text-xs shadow-sm focus:outline-none focus:ring-1 focus:ring-ring"
        />
        <Button variant="outline" size="icon" className="shrink-0" title={t("onboarding.mcp.copied")} aria-label={`${label}: copy`} data-copied={copied} onClick={onCopy}>
          {copied ? <Check className="text-green-600" aria-hidden /> : <Copy aria-hidden />}
        </Button>
      </div>
      <p className="text-xs text-muted-foreground">{hint}</p>
    </div>
  );
}

export function McpStep() {
  const { t } = useTranslation();
  const [copied, setCopied] = useState<CopyTarget | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const copy = (target: CopyTarget, text: string) => {
    // The toast does not wait for the clipboard; a failed write is not reported.
    void writeText(text).catch(() => undefined);
    setCopied(target);
    toast.success(t("onboarding.mcp.copied"));
    // Each copy clears the mark two seconds later, whichever button holds it by then.
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setCopied(null);
    }, COPIED_MARK_MS);
    timers.current.add(timer);
  };

  const openDocs = () => void openUrl(`${webAppBaseUrl()}${MCP_DOC_PATH}`).catch(() => undefined);

  return (
    <>
      <StepHeader icon={<Bot className="h-5 w-5" aria-hidden />} title={t("onboarding.mcp.title")} description={t("onboarding.mcp.description")} />
      <div className="flex flex-1 flex-col items-center justify-center">
        <div className="flex w-full max-w-[340px] flex-col gap-3">
          <Tabs defaultValue="npx" className="w-full">
            <TabsList className="grid w-full grid-cols-2">
              <TabsTrigger value="npx" className="gap-1.5">
                <Terminal className="h-3.5 w-3.5" aria-hidden />
                {t("onboarding.mcp.tabNpx")}
              </TabsTrigger>
              <TabsTrigger value="http" className="gap-1.5">
                <Globe className="h-3.5 w-3.5" aria-hidden />
                {t("onboarding.mcp.tabHttp")}
              </TabsTrigger>
            </TabsList>
            <TabsContent value="npx">
              <CopyField
                id="onboarding-mcp-npx"
                label={t("onboarding.mcp.npxCommand")}
                value={MCP_NPX_COMMAND}
                hint={t("onboarding.mcp.npxDesc")}
                copied={copied === "npx"}
                onCopy={() => copy("npx", MCP_NPX_COMMAND)}
              />
            </TabsContent>
            <TabsContent value="http">
              <CopyField
                id="onboarding-mcp-http"
                label={t("onboarding.mcp.address")}
                value={MCP_HTTP_ADDRESS}
                hint={t("onboarding.mcp.httpDesc")}
                copied={copied === "http"}
                onCopy={() => copy("http", MCP_HTTP_ADDRESS)}
              />
            </TabsContent>
          </Tabs>
          <Button variant="link" size="sm" className="w-full" onClick={openDocs}>
            {t("onboarding.mcp.viewDoc")}
            <ExternalLink aria-hidden />
          </Button>
        </div>
      </div>
    </>
  );
}
