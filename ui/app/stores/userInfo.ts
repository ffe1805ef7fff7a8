//! The cloud account: the last fetched user record (stored under "user-info") and the session state.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { deleteSecret } from "@app/shell/core";
import { persistOptions, recordOver, text } from "./persist";
import { storageKeys } from "@app/storageKeys";

/** The cloud service's user record; it may carry further fields (such as `star`). */
export interface UserInfo {
  _id: string;
  providerAccountId: string;
  provider: string;
  email: string;
  image: string;
  name: string;
  [key: string]: unknown;
}

/** Whether the stored login token was last accepted. */
export type SessionState = "unknown" | "valid" | "expired";

/** The account store's state. */
export interface UserInfoState {
  userInfo: UserInfo;
  sessionState: SessionState;
  setUserInfo: (info: UserInfo) => void;
  setSessionState: (state: SessionState) => void;
  clearSession: () => void;
}

/** The credential-store entry of the cloud login token. */
export const SESSION_TOKEN_KEY = "token";

/** The record of a signed-out user. */
export const emptyUserInfo = (): UserInfo => ({ _id: "", providerAccountId: "", provider: "", email: "", image: "", name: "" });

/** The account store. */
export const useUserInfoStore = create<UserInfoState>()(
  persist(
    (set) => ({
      userInfo: emptyUserInfo(),
      sessionState: "unknown",
      setUserInfo: (userInfo) => set({ userInfo }),
      setSessionState: (sessionState) => set({ sessionState }),
      clearSession: () => {
        Promise.resolve()
          .then(() => deleteSecret(SESSION_TOKEN_KEY))
          .catch((error) => console.error("Failed to delete the login token", error));
        set({ userInfo: emptyUserInfo(), sessionState: "unknown" });
      },
    }),
    persistOptions<UserInfoState, Pick<UserInfoState, "userInfo">>(storageKeys.userInfo, {
      // The backend's further fields are kept as they came.
      userInfo: recordOver(emptyUserInfo, { _id: text, providerAccountId: text, provider: text, email: text, image: text, name: text }),
    }),
  ),
);
