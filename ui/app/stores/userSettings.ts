//! The user's settings, stored under "user-settings" without the secrets; the secrets live in the
//! operating system's credential store (entries "s3SecretKey", "geminiKey", "openaiKey" and
//! "aiModelApiKey:<model id>").

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { getSecret } from "@app/shell/core";
import { entryOf, flag, listOf, orNull, persistOptions, text, type FieldReaders } from "./persist";
import { isSecretKeptInRecord, keepSecretInRecord, queueSecretWrite } from "./secrets";
import { storageKeys } from "@app/storageKeys";

/** One AI model the user configured; `apiKey` is secret. */
export interface AiModel {
  id: string;
  name: string;
  provider: string;
  apiKey: string;
  model: string;
  baseUrl: string;
  [key: string]: unknown;
}

/** The settings' fields. */
export interface UserSettingsFields {
  language: string;
  theme: string;
  proxy: string;
  proxyEnabled: boolean;
  aiModels: AiModel[];
  defaultModelId: string | null;
  watermarkEnabled: boolean;
  autoSaveEnabled: boolean;
  s3Enabled: boolean;
  s3Endpoint: string;
  s3Region: string;
  s3AccessKey: string;
  s3SecretKey: string;
  s3Bucket: string;
  s3Prefix: string;
  s3AutoSync: boolean;
  geminiKey: string;
  openaiKey: string;
  openaiModel: string;
  geminiModel: string;
  openaiCompatibleModel: string;
  baseUrl: string;
  aiProvider: string;
}

type Setters = {
  [K in Exclude<keyof UserSettingsFields, "aiModels"> as `set${Capitalize<K & string>}`]: (value: UserSettingsFields[K]) => void;
};

/** The settings store's state. */
export type UserSettingsState = UserSettingsFields &
  Setters & {
    addAiModel: (model: AiModel) => void;
    updateAiModel: (id: string, changes: Partial<AiModel>) => void;
    deleteAiModel: (id: string) => void;
  };

/** The defaults. */
export const defaultUserSettings: UserSettingsFields = {
  language: "",
  theme: "system",
  proxy: "",
  proxyEnabled: false,
  aiModels: [],
  defaultModelId: null,
  watermarkEnabled: true,
  autoSaveEnabled: false,
  s3Enabled: false,
  s3Endpoint: "",
  s3Region: "us-east-1",
  s3AccessKey: "",
  s3SecretKey: "",
  s3Bucket: "",
  s3Prefix: "",
  s3AutoSync: false,
  geminiKey: "",
  openaiKey: "",
  openaiModel: "gpt-3.5-turbo",
  geminiModel: "gemini-2.5-pro-exp-03-25",
  openaiCompatibleModel: "gpt-3.5-turbo",
  baseUrl: "",
  aiProvider: "gemini",
};

/** The settings kept in the credential store, by field name (also their entry names). */
export const secretFields = ["s3SecretKey", "geminiKey", "openaiKey"] as const;
type SecretField = (typeof secretFields)[number];

/** The credential-store entry of an AI model's key. */
export const aiModelSecretKey = (id: string) => `aiModelApiKey:${id}`;

type Stored = Omit<UserSettingsFields, SecretField>;

/** An AI model record as stored: its own texts, the key only in a record written before the credential store held it. */
const aiModelEntry = entryOf<AiModel>({ id: text, name: text, provider: text, model: text }, { apiKey: text, baseUrl: text });

/**
 * How each field is read from the record: the secrets too, which an older record may still carry
 * (they move to the credential store when the secrets are loaded).
 */
export const userSettingsReaders: { [K in keyof UserSettingsFields]-?: FieldReaders<UserSettingsFields>[K] } = {
  language: text,
  theme: text,
  proxy: text,
  proxyEnabled: flag,
  aiModels: listOf(aiModelEntry),
  defaultModelId: orNull(text),
  watermarkEnabled: flag,
  autoSaveEnabled: flag,
  s3Enabled: flag,
  s3Endpoint: text,
  s3Region: text,
  s3AccessKey: text,
  s3SecretKey: text,
  s3Bucket: text,
  s3Prefix: text,
  s3AutoSync: flag,
  geminiKey: text,
  openaiKey: text,
  openaiModel: text,
  geminiModel: text,
  openaiCompatibleModel: text,
  baseUrl: text,
  aiProvider: text,
};

function stored(state: UserSettingsState): Stored {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(defaultUserSettings) as (keyof UserSettingsFields)[]) {
    if ((secretFields as readonly string[]).includes(key)) {
      if (isSecretKeptInRecord(key, state[key] as string)) out[key] = state[key];
      continue;
    }
    out[key] =
      key === "aiModels"
        ? state.aiModels.map(({ apiKey, ...rest }) => (isSecretKeptInRecord(aiModelSecretKey(rest.id), apiKey) ? { ...rest, apiKey } : rest))
        : state[key];
  }
  return out as Stored;
}

const capitalise = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/** The settings store. */
export const useUserSettingsStore = create<UserSettingsState>()(
  persist(
    (set, get) => {
      const setters: Record<string, (v: unknown) => void> = {};
      for (const key of Object.keys(defaultUserSettings) as (keyof UserSettingsFields)[]) {
        if (key === "aiModels") continue;
        setters[`set${capitalise(key)}`] = (value: unknown) => {
          set({ [key]: value } as Partial<UserSettingsFields>);
          if ((secretFields as readonly string[]).includes(key)) void queueSecretWrite(key, String(value ?? ""));
        };
      }
      return {
        ...defaultUserSettings,
        ...(setters as unknown as Setters),
        addAiModel: (model) => {
          set({ aiModels: [...get().aiModels, model] });
          if (model.apiKey) void queueSecretWrite(aiModelSecretKey(model.id), model.apiKey);
        },
        updateAiModel: (id, changes) => {
          const models = get().aiModels;
          if (!models.some((m) => m.id === id)) return;
          set({ aiModels: models.map((m) => (m.id === id ? { ...m, ...changes } : m)) });
          if ("apiKey" in changes) void queueSecretWrite(aiModelSecretKey(id), String(changes.apiKey ?? ""));
        },
        deleteAiModel: (id) => {
          const { aiModels, defaultModelId } = get();
          if (!aiModels.some((m) => m.id === id)) return;
          set({ aiModels: aiModels.filter((m) => m.id !== id), defaultModelId: defaultModelId === id ? null : defaultModelId });
          void queueSecretWrite(aiModelSecretKey(id), "");
        },
      };
    },
    persistOptions<UserSettingsState, Stored>(storageKeys.userSettings, userSettingsReaders, stored),
  ),
);

let secretsLoading: Promise<void> = Promise.resolve();

/**
 * Settles when the last `loadSecretSettings` has ended (at once when none ran): readers of the secret
 * settings that start with the program, such as the S3 auto-sync, wait for it.
 */
export function secretSettingsLoaded(): Promise<void> {
  return secretsLoading;
}

/**
 * Reads the secret settings from the credential store into the store. Secrets still found in an
 * older "user-settings" record are moved to the credential store first and the record is rewritten
 * without them. See `secretSettingsLoaded`.
 */
export function loadSecretSettings(): Promise<void> {
  const loading = readSecretSettings();
  secretsLoading = loading.catch(() => undefined);
  return loading;
}

async function readSecretSettings(): Promise<void> {
  const state = useUserSettingsStore.getState();
  const legacy: [string, string][] = [];
  for (const field of secretFields) if (state[field]) legacy.push([field, state[field]]);
  for (const m of state.aiModels) if (m.apiKey) legacy.push([aiModelSecretKey(m.id), m.apiKey]);
  if (legacy.length > 0) {
    for (const [key, value] of legacy) if (!(await queueSecretWrite(key, value))) keepSecretInRecord(key, value);
    // Any change rewrites the record; the secrets that moved are left out of it.
    useUserSettingsStore.setState({});
  }
  const values: Partial<UserSettingsFields> = {};
  for (const field of secretFields) {
    if (isSecretKeptInRecord(field, state[field])) continue; // the record's value is the only copy
    try {
      values[field] = (await getSecret(field)) ?? "";
    } catch (error) {
      console.error(`Failed to read the secret setting ${field}`, error);
      values[field] = state[field] ?? "";
    }
  }
  const models = await Promise.all(
    useUserSettingsStore.getState().aiModels.map(async (m) => {
      if (isSecretKeptInRecord(aiModelSecretKey(m.id), m.apiKey)) return m;
      try {
        return { ...m, apiKey: (await getSecret(aiModelSecretKey(m.id))) ?? "" };
      } catch (error) {
        console.error(`Failed to read the key of AI model ${m.id}`, error);
        return { ...m, apiKey: m.apiKey ?? "" };
      }
    }),
  );
  useUserSettingsStore.setState({ ...values, aiModels: models });
}
