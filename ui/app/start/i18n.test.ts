import { beforeEach, describe, expect, it, vi } from "vitest";
import i18next from "i18next";
import { installFakeShell } from "@app/shell/fake/FakeShell";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { changeLanguage, chooseLanguage, initTranslations, t } from "./i18n";

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  useUserSettingsStore.setState({ language: "" });
});

describe("chooseLanguage", () => {
  it.each([
    ["zh-CN", "", "zh"],
    ["zh-TW", "", "zh-TW"],
    ["zh-HK", "", "zh"],
    ["en-GB", "", "en"],
    ["pt-BR", "", "en"],
    ["ja-JP", "", "ja"],
    [null, "", "en"],
    ["ja-JP", "zh", "zh"],
    ["de-DE", "fr", "fr"],
  ])("locale %j with stored %j gives %j", (locale, stored, expected) => {
    expect(chooseLanguage(locale, stored)).toBe(expected);
  });
});

describe("initTranslations", () => {
  it("stores the language it chose, so a later start under another locale keeps it", async () => {
    const shell = installFakeShell({ locale: "zh-CN" });
    await initTranslations();
    expect(useUserSettingsStore.getState().language).toBe("zh");
    expect(i18next.language).toBe("zh");
    expect(document.documentElement.lang).toBe("zh");
    shell.locale = "ja-JP";
    await initTranslations();
    expect(i18next.language).toBe("zh");
    expect(console.log).toHaveBeenCalledWith("Final language:", "zh");
  });

  it("looks keys up along the language chain, then the default text, then the key", async () => {
    installFakeShell({ locale: "en-US" });
    useUserSettingsStore.setState({ language: "zh-TW" });
    await initTranslations();
    expect(t("common.save")).toBe("儲存");
    i18next.addResource("zh", "translation", "extra.onlyZh", "简体");
    expect(t("extra.onlyZh")).toBe("简体");
    i18next.addResource("en", "translation", "extra.onlyEn", "English only");
    expect(t("extra.onlyEn")).toBe("English only");
    expect(t("nowhere.key")).toBe("nowhere.key");
    expect(t("settings.s3.action.unknown_step", "unknown_step")).toBe("unknown_step");
    expect(t("nodeMenu.themes.Dracula", "Dracula")).toBe("德古拉");
  });

  it("fills placeholders without escaping and leaves unfilled ones as written", async () => {
    installFakeShell();
    useUserSettingsStore.setState({ language: "en" });
    await initTranslations();
    expect(t("import.batchImportSuccess", { count: 1 })).toBe("Successfully imported 1 files");
    expect(t("settings.fonts.importSuccess", { name: "<Fira & Co>" })).toBe("Font imported successfully: <Fira & Co>");
    expect(t("shortcuts.hint")).toBe("Press {{key}} to show this dialog again");
    expect(t("nodeMenu.themes.Dracula", "Dracula")).toBe("Dracula");
  });

  it("switches language at run time, stores it and follows it on the html element", async () => {
    installFakeShell();
    useUserSettingsStore.setState({ language: "en" });
    await initTranslations();
    await changeLanguage("de");
    expect(t("common.library")).toBe("Bibliothek");
    expect(document.documentElement.lang).toBe("de");
    expect(useUserSettingsStore.getState().language).toBe("de");
  });
});
