//! The account section: sign in to the cloud service, the profile with sign-out and re-login, and
//! deleting the cloud account. Everything shown comes from the account store.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Info, LogIn, LogOut, TriangleAlert, User, UserMinus } from "lucide-react";
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  buttonClasses,
  joinClasses,
} from "@app/kit";
import { t as i18nT } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import { useUserInfoStore } from "@app/stores/userInfo";
import { deleteAccount } from "@features/cloud/cloudApi";
import { startLogin } from "@features/cloud/login";
import { UserAvatar } from "./UserAvatar";

/** Signs out: the token leaves the credential store and the user record is emptied. Nothing is sent. */
export function signOut(): void {
  useUserInfoStore.getState().clearSession();
  toast.success(i18nT("auth.logoutSuccess"));
}

/**
 * Deletes the cloud account, then signs out; answers whether it was deleted. A failure leaves the
 * session as it was and is told with its own text.
 */
export async function deleteCloudAccount(): Promise<boolean> {
  try {
    await deleteAccount();
  } catch (error) {
    toast.error(errorMessage(error, i18nT("error.general")));
    return false;
  }
  signOut();
  toast.success(i18nT("settings.account.deleteAccountSuccess"));
  return true;
}

function ExpiredNotice({ children, className }: { children: string; className?: string }) {
  return (
    // A span: the strip sits inside the row's button.
    <span
      className={joinClasses("flex items-start gap-2 rounded-md border border-amber-500/30 bg-amber-500/10 text-amber-700 dark:text-amber-400", className)}
      data-testid="account-expired"
    >
      <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden />
      <span>{children}</span>
    </span>
  );
}

function ProfileDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const { t } = useTranslation();
  const userInfo = useUserInfoStore((s) => s.userInfo);
  const expired = useUserInfoStore((s) => s.sessionState === "expired");
  const [confirming, setConfirming] = useState(false);

  const confirmDeletion = async () => {
    setConfirming(false);
    if (await deleteCloudAccount()) onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-[425px]" data-testid="account-profile-dialog">
        <DialogHeader>
          <DialogTitle>{t("settings.account.userProfile")}</DialogTitle>
          <DialogDescription className="sr-only">{userInfo.email}</DialogDescription>
        </DialogHeader>
        <div className="flex items-center gap-4">
          <UserAvatar image={userInfo.image} name={userInfo.name} size="lg" />
          <div className="flex min-w-0 flex-col gap-1">
            <p className="truncate text-lg font-bold" data-testid="account-profile-name">
              {userInfo.name}
            </p>
            <p className="truncate text-sm text-muted-foreground">{userInfo.email}</p>
          </div>
        </div>
        {expired ? <ExpiredNotice className="p-3 text-sm">{t("settings.account.sessionExpiredHint")}</ExpiredNotice> : null}
        <div className="grid grid-cols-2 gap-3">
          {expired ? (
            <Button onClick={() => void startLogin()}>
              <LogIn aria-hidden />
              {t("auth.relogin")}
            </Button>
          ) : (
            <Button
              variant="outline"
              onClick={() => {
                signOut();
                onOpenChange(false);
              }}
            >
              <LogOut aria-hidden />
              {t("common.logout")}
            </Button>
          )}
          <Button variant="destructive" onClick={() => setConfirming(true)}>
            <UserMinus aria-hidden />
            {t("settings.account.deleteAccount")}
          </Button>
        </div>
        <AlertDialog open={confirming} onOpenChange={setConfirming}>
          <AlertDialogContent>
            <AlertDialogHeader>
              <AlertDialogTitle>{t("dialog.confirmDeletion")}</AlertDialogTitle>
              <AlertDialogDescription>{t("settings.account.deleteAccountConfirm")}</AlertDialogDescription>
            </AlertDialogHeader>
            <AlertDialogFooter>
              <AlertDialogCancel>{t("common.cancel")}</AlertDialogCancel>
              {/* A plain button: the confirmation closes first, then the request runs. */}
              <button type="button" className={buttonClasses({ variant: "destructive" })} onClick={() => void confirmDeletion()}>
                {t("common.delete")}
              </button>
            </AlertDialogFooter>
          </AlertDialogContent>
        </AlertDialog>
      </DialogContent>
    </Dialog>
  );
}

/** The settings page's account section. */
export function AccountSection() {
  const { t } = useTranslation();
  const userInfo = useUserInfoStore((s) => s.userInfo);
  const sessionState = useUserInfoStore((s) => s.sessionState);
  const [profileOpen, setProfileOpen] = useState(false);
  const signedIn = !!userInfo._id;
  const expired = signedIn && sessionState === "expired";

  if (!signedIn) {
    return (
      <div className="flex items-center justify-between gap-4 rounded-lg border bg-card p-4" data-testid="account-signed-out">
        <span className="flex h-10 w-10 items-center justify-center rounded-full bg-muted text-muted-foreground">
          <User className="h-5 w-5" aria-hidden />
        </span>
        <Button size="sm" onClick={() => void startLogin()}>
          {t("settings.account.login")}
        </Button>
      </div>
    );
  }

  return (
    <div className="rounded-lg border bg-card" data-testid="account-signed-in">
      <button
        type="button"
        className="flex w-full flex-col gap-3 rounded-lg p-4 text-left transition-colors hover:bg-accent/50 focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring"
        onClick={() => setProfileOpen(true)}
        data-testid="account-row"
      >
        <span className="flex w-full items-center gap-3">
          <UserAvatar image={userInfo.image} name={userInfo.name} size="sm" />
          <span className="min-w-0 flex-1 truncate font-medium" data-testid="account-name">
            {userInfo.name || "NO NAME"}
          </span>
          <Info className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        </span>
        {expired ? <ExpiredNotice className="w-full px-3 py-2 text-xs">{t("auth.sessionExpired")}</ExpiredNotice> : null}
      </button>
      <ProfileDialog open={profileOpen} onOpenChange={setProfileOpen} />
    </div>
  );
}
