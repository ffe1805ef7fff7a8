//! The "about" section: the program's version, and looking for and installing a newer release when
//! the user asks for it.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertCircle, CheckCircle2, Download, RefreshCw } from "lucide-react";
import { Button, joinClasses } from "@app/kit";
import { getVersion } from "@app/shell/app";
import { updatePhase, useUpdateState } from "./useUpdateState";

export function UpdateSection() {
  const { t } = useTranslation();
  const state = useUpdateState();
  const [version, setVersion] = useState("");

  useEffect(() => {
    let live = true;
    getVersion().then(
      (v) => live && setVersion(v),
      (error) => console.error("Failed to get app version:", error),
    );
    return () => {
      live = false;
    };
  }, []);

  const { isChecking, isDownloading, isInstalling, updateAvailable, update, error, progress } = state;
  const busy = isDownloading || isInstalling;
  const phase = updatePhase(state);
  const BadgeIcon = { available: Download, checking: RefreshCw, checkFailed: AlertCircle, upToDate: CheckCircle2 }[phase];
  const status = {
    checking: t("settings.about.checkingForUpdates"),
    available: `${t("settings.about.latestVersion")}: ${update?.version ?? ""}`,
    checkFailed: t("settings.about.checkFailed"),
    upToDate: t("settings.about.noUpdatesAvailable"),
  }[phase];
  const spinning = isChecking || isInstalling;
  const ButtonIcon = spinning || !updateAvailable ? RefreshCw : Download;
  const label = updateAvailable
    ? isDownloading
      ? t("settings.about.downloadingUpdate")
      : isInstalling
        ? t("settings.about.installingUpdate")
        : t("settings.about.updateAndRestart")
    : t("settings.about.checkForUpdates");
  const busyText = isDownloading ? t("settings.about.downloadingUpdate") : t("settings.about.installingUpdate");

  return (
    <div className="flex flex-col gap-3" data-testid="update-section">
      <div className="flex items-center gap-4 rounded-lg border bg-card p-4 text-card-foreground shadow-sm">
        <div
          className={joinClasses(
            "flex h-10 w-10 shrink-0 items-center justify-center rounded-full",
            updateAvailable ? "bg-primary/10 text-primary" : phase === "checkFailed" ? "bg-destructive/10 text-destructive" : "bg-muted text-muted-foreground",
          )}
          data-phase={phase}
          data-testid="update-badge"
        >
          <BadgeIcon className={joinClasses("h-5 w-5", !updateAvailable && isChecking && "animate-spin")} aria-hidden />
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <span className="text-sm font-medium" data-testid="app-version">
              {t("settings.about.version")} {version}
            </span>
            {updateAvailable && (
              <span className="rounded-full bg-primary/10 px-2 py-0.5 text-xs font-medium text-primary" data-testid="update-available">
                {t("settings.about.updateAvailable")}
              </span>
            )}
          </div>
          <p className={joinClasses("truncate text-sm", phase === "checkFailed" ? "text-destructive" : "text-muted-foreground")} data-testid="update-status">
            {status}
          </p>
        </div>
        <Button
          size="sm"
          variant={updateAvailable ? "default" : "outline"}
          className="min-w-[120px] shrink-0"
          disabled={isChecking || busy}
          data-testid="update-button"
          onClick={() => void (updateAvailable ? state.downloadAndInstall() : state.checkForUpdates())}
        >
          <ButtonIcon className={joinClasses(spinning && "animate-spin", isDownloading && "animate-pulse")} aria-hidden />
          {label}
        </Button>
      </div>
      {busy && (
        <div className="flex flex-col gap-1.5 opacity-100 transition-opacity duration-300 starting:opacity-0" data-testid="update-progress">
          <div
            className="h-1.5 w-full overflow-hidden rounded-full bg-secondary"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={progress}
          >
            <div className="h-full rounded-full bg-primary transition-[width] duration-200" style={{ width: `${progress}%` }} />
          </div>
          <div className="flex items-center justify-between text-xs text-muted-foreground">
            <span className="uppercase tracking-wide">{busyText}</span>
            <span className="font-mono tabular-nums" data-testid="update-percent">{`${progress}%`}</span>
          </div>
        </div>
      )}
      {error !== null && (
        <p className="flex items-center gap-2 text-sm text-destructive" role="alert" data-testid="update-error">
          <AlertCircle className="h-4 w-4 shrink-0" aria-hidden />
          <span className="min-w-0 break-words">{error}</span>
        </p>
      )}
    </div>
  );
}
