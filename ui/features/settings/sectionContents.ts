//! The sections this feature builds, put into the page. Other modules add theirs the same way.

import { registerSettingsSectionContent } from "./sections";
import { AccountSection } from "./AccountSection";
import { AppearanceSettings, AutoSaveSettings, ExportSettings, LanguageSettings, ProxySettings } from "./GeneralSections";
import { AiModelSettings } from "./AiModelSettings";
import { S3SettingsForm } from "./S3SettingsForm";
import { StorageSettings } from "./StorageSettings";
import { FontSettings } from "./FontSettings";
import { UpdateSection } from "./UpdateSection";

registerSettingsSectionContent("account", AccountSection);
registerSettingsSectionContent("appearance", AppearanceSettings);
registerSettingsSectionContent("language", LanguageSettings);
registerSettingsSectionContent("autoSave", AutoSaveSettings);
registerSettingsSectionContent("export", ExportSettings);
registerSettingsSectionContent("ai", AiModelSettings);
registerSettingsSectionContent("s3", S3SettingsForm);
registerSettingsSectionContent("storage", StorageSettings);
registerSettingsSectionContent("proxy", ProxySettings);
registerSettingsSectionContent("fonts", FontSettings);
registerSettingsSectionContent("about", UpdateSection);
