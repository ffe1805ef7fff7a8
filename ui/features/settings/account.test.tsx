import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { useUserInfoStore } from "@app/stores/userInfo";
import { freshCore, startCloudStandin, userRecord, type CloudStandin } from "@features/testing/standins";
import { recordToasts, type RecordedToast } from "@features/testing/toasts";
import { acceptLoginToken } from "@features/cloud/login";
import { feature as cloudFeature } from "@features/cloud";
import { AccountSection } from "./AccountSection";
import { UserAvatar, initialsOf } from "./UserAvatar";

// Answers of the stand-ins take longer on a busy machine.
configure({ asyncUtilTimeout: 10_000 });

let cloud: CloudStandin;
let shell: FakeShell;
let toasts: RecordedToast[];
const ann = userRecord("Ann Lee", { email: "ann@example.org", image: "" });

beforeAll(async () => {
  cloud = await startCloudStandin();
});
afterAll(() => cloud.close());

beforeEach(async () => {
  cloud.reset();
  cloud.addToken("tok-ann", ann);
  shell = await freshCore({ cloudUrl: cloud.url });
  toasts = recordToasts();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const signedInAs = async (token = "tok-ann") => {
  await act(() => acceptLoginToken(token));
  toasts.length = 0;
};

describe("UserAvatar", () => {
  it.each([
    ["Ann Lee", "AL"],
    ["ann maria lee", "AM"],
    ["Zoë", "Z"],
    ["", ""],
  ])("the initials of %j are %j", (name, initials) => expect(initialsOf(name)).toBe(initials));

  it("shows the initials until the picture loads, and again when it fails", () => {
    render(<UserAvatar image="https://example.org/p.png" name="Ann Lee" size="lg" />);
    const img = screen.getByRole("img", { name: "Ann Lee" });
    expect(screen.getByTestId("user-avatar-fallback").textContent).toBe("AL");
    fireEvent.load(img);
    expect(screen.queryByTestId("user-avatar-fallback")).toBeNull();
    cleanup();
    render(<UserAvatar image="https://example.org/broken.png" name="Ann Lee" />);
    fireEvent.error(screen.getByRole("img", { name: "Ann Lee" }));
    expect(screen.getByTestId("user-avatar-fallback").textContent).toBe("AL");
    expect(screen.queryByRole("img", { name: "Ann Lee" })).toBeNull();
  });

  it("an empty name without a picture shows the user icon, sized by `size`", () => {
    render(<UserAvatar size="sm" />);
    expect(screen.getByTestId("user-avatar").className).toContain("h-8 w-8");
    expect(screen.getByLabelText("User").tagName.toLowerCase()).toBe("svg");
  });
});

describe("AccountSection", () => {
  it("signed out: Login opens the login page; the delivered token fills the section by itself", async () => {
    render(<AccountSection />);
    fireEvent.click(screen.getByRole("button", { name: "Login" }));
    await waitFor(() => expect(shell.opened).toEqual([{ kind: "url", target: `${cloud.url}/oauth/authme/login?type=desktop` }]));
    await act(() => acceptLoginToken("tok-ann"));
    expect(screen.getByTestId("account-name").textContent).toBe("Ann Lee");
    expect(toasts).toEqual([["success", "Login Success"]]);
  });

  it("an empty name reads NO NAME and both avatars show the icon", async () => {
    cloud.addToken("tok-anon", { ...userRecord(""), name: "", image: "" });
    await signedInAs("tok-anon");
    render(<AccountSection />);
    expect(screen.getByTestId("account-name").textContent).toBe("NO NAME");
    fireEvent.click(screen.getByTestId("account-row"));
    expect(screen.getByTestId("account-profile-name").textContent).toBe("");
    expect(screen.getAllByLabelText("User")).toHaveLength(2);
  });

  it("logout deletes the token and empties the record; nothing is sent", async () => {
    await signedInAs();
    render(<AccountSection />);
    fireEvent.click(screen.getByTestId("account-row"));
    const sent = cloud.requests.length;
    fireEvent.click(screen.getByRole("button", { name: "Logout" }));
    await waitFor(() => expect(shell.secrets.has("token")).toBe(false));
    expect(useUserInfoStore.getState()).toMatchObject({ userInfo: { _id: "" }, sessionState: "unknown" });
    expect(screen.getByTestId("account-signed-out")).toBeTruthy();
    expect(screen.queryByTestId("account-profile-dialog")).toBeNull();
    expect(toasts).toEqual([["success", "Logout Success"]]);
    expect(cloud.requests.length).toBe(sent);
  });

  it("an expired session: strip, hint, Re-login instead of Logout, Delete still offered", async () => {
    await signedInAs();
    render(<AccountSection />);
    act(() => useUserInfoStore.getState().setSessionState("expired"));
    expect(screen.getByTestId("account-expired").textContent).toBe("Session expired");
    fireEvent.click(screen.getByTestId("account-row"));
    expect(screen.getByText(/Your session has expired. Cloud sync, AI/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Logout" })).toBeNull();
    expect(screen.getByRole("button", { name: "Delete Account" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Re-login" }));
    await waitFor(() => expect(shell.opened).toHaveLength(1));
    expect(screen.getByTestId("account-profile-dialog")).toBeTruthy(); // re-login leaves it open
  });

  const openDeletion = async () => {
    render(<AccountSection />);
    fireEvent.click(screen.getByTestId("account-row"));
    fireEvent.click(screen.getByRole("button", { name: "Delete Account" }));
    expect(screen.getByText(/Are you sure you want to delete your account\?/)).toBeTruthy();
  };

  it("Cancel in the confirmation sends nothing", async () => {
    await signedInAs();
    await openDeletion();
    const sent = cloud.requests.length;
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(cloud.requests.length).toBe(sent);
    expect(screen.getByTestId("account-profile-dialog")).toBeTruthy();
  });

  it("a deletion removes the account, signs out and says so in two toasts", async () => {
    await signedInAs();
    await openDeletion();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.getByTestId("account-signed-out")).toBeTruthy());
    expect(cloud.lastRequest).toMatchObject({ method: "DELETE", path: "/api/user" });
    expect(cloud.tokens.has("tok-ann")).toBe(false);
    expect(toasts).toEqual([
      ["success", "Logout Success"],
      ["success", "Account deleted successfully. All your cloud data has been removed."],
    ]);
    await waitFor(() => expect(shell.secrets.has("token")).toBe(false));
  });

  it("a deletion refused with 401 keeps the user signed in, expired, with the token", async () => {
    await signedInAs();
    await openDeletion();
    cloud.failNext({ status: 401 });
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(toasts).toEqual([["error", "Unauthorized"]]));
    expect(useUserInfoStore.getState().sessionState).toBe("expired");
    expect(shell.secrets.get("token")).toBe("tok-ann");
    expect(screen.getByTestId("account-profile-dialog")).toBeTruthy();
    expect(screen.getByText(/Your session has expired. Cloud sync, AI/)).toBeTruthy();
  });

  it("a deletion refused by the service shows its text twice: the cloud's toast and the section's", async () => {
    await signedInAs();
    await openDeletion();
    cloud.failNext({ status: 500, message: "Try later" });
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(toasts).toEqual([["error", "Try later"], ["error", "Try later"]]));
    expect(useUserInfoStore.getState().userInfo._id).toBe(ann._id);
  });
});

describe("the user lookup at start", () => {
  const lookup = () => cloudFeature.services!.fetchUserInfo!();

  it("with nobody signed in and the cloud out of reach, it fails without a toast", async () => {
    const gone = await startCloudStandin();
    await gone.close();
    shell = await freshCore({ cloudUrl: gone.url });
    await expect(lookup()).rejects.toBeDefined();
    await expect(lookup()).rejects.toBeDefined();
    expect(toasts).toEqual([]);
  });

  it("with a stored token the same failure still shows the network toast", async () => {
    const gone = await startCloudStandin();
    await gone.close();
    shell = await freshCore({ cloudUrl: gone.url, secrets: { token: "tok-ann" } });
    await expect(lookup()).rejects.toBeDefined();
    expect(toasts).toEqual([["error", "Network error, please check your connection"]]);
  });

  it("signed in, it loads the user and marks the session valid", async () => {
    shell.secrets.set("token", "tok-ann");
    expect(await lookup()).toEqual(ann);
    expect(useUserInfoStore.getState().sessionState).toBe("valid");
  });
});
