//! The settings page: a navigation list beside one scrolling column of sections. The list jumps to
//! a section and follows the scroll position; a jump holds its section until the user next touches
//! the content.

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { joinClasses } from "@app/kit";
import { activeSectionFor, sectionElementId, settingsSectionContent, settingsSections, type SettingsSectionId } from "./sections";
import { SettingsSection } from "./SettingsSection";
import "./sectionContents";

function SectionContent({ id }: { id: SettingsSectionId }) {
  const Content = settingsSectionContent(id);
  return Content ? <Content /> : null;
}

export function SettingsPage() {
  const { t } = useTranslation();
  const [active, setActive] = useState<SettingsSectionId>("account");
  const navigating = useRef(false);
  const viewport = useRef<HTMLDivElement>(null);

  const follow = useCallback(() => {
    const el = viewport.current;
    if (!el || navigating.current) return;
    setActive(
      activeSectionFor({
        scrollTop: el.scrollTop,
        scrollHeight: el.scrollHeight,
        clientHeight: el.clientHeight,
        sectionTops: settingsSections.map((s) => document.getElementById(sectionElementId(s.id))?.getBoundingClientRect().top ?? null),
      }),
    );
  }, []);

  useEffect(() => {
    const el = viewport.current;
    if (!el) return;
    const release = () => {
      navigating.current = false;
    };
    const passive = { passive: true } as const;
    el.addEventListener("scroll", follow, passive);
    el.addEventListener("wheel", release, passive);
    el.addEventListener("touchstart", release, passive);
    el.addEventListener("pointerdown", release);
    el.addEventListener("keydown", release);
    follow();
    return () => {
      el.removeEventListener("scroll", follow);
      el.removeEventListener("wheel", release);
      el.removeEventListener("touchstart", release);
      el.removeEventListener("pointerdown", release);
      el.removeEventListener("keydown", release);
    };
  }, [follow]);

  const scrollToSection = (id: SettingsSectionId) => {
    setActive(id);
    const el = viewport.current;
    const section = document.getElementById(sectionElementId(id));
    if (!el || !section) return;
    navigating.current = true;
    const top = el.scrollTop + (section.getBoundingClientRect().top - el.getBoundingClientRect().top);
    el.scrollTo({ top, behavior: "smooth" });
  };

  return (
    <div className="flex h-full min-h-0 flex-1" data-testid="settings-page">
      <nav className="hidden w-56 shrink-0 flex-col gap-1 overflow-y-auto border-r p-3 lg:flex" aria-label={t("settings.title")}>
        {settingsSections.map(({ id, icon: Icon, titleKey }) => (
          <button
            key={id}
            type="button"
            aria-current={active === id ? "true" : undefined}
            data-section={id}
            className={joinClasses(
              "flex items-center gap-2 rounded-md px-3 py-2 text-left text-sm transition-colors hover:bg-accent hover:text-accent-foreground",
              active === id ? "bg-accent font-medium text-accent-foreground" : "text-muted-foreground",
            )}
            onClick={() => scrollToSection(id)}
          >
            <Icon className="h-4 w-4 shrink-0" aria-hidden />
            <span className="truncate">{t(titleKey)}</span>
          </button>
        ))}
      </nav>
      <div ref={viewport} className="min-h-0 flex-1 overflow-y-auto" data-testid="settings-content" tabIndex={-1}>
        <div className="mx-auto flex max-w-2xl flex-col gap-8 px-6 py-8">
          <h2 className="text-2xl font-bold tracking-tight">{t("settings.title")}</h2>
          {settingsSections.map(({ id, icon, titleKey }) => (
            <SettingsSection key={id} id={id} icon={icon} title={t(titleKey)}>
              <SectionContent id={id} />
            </SettingsSection>
          ))}
        </div>
      </div>
    </div>
  );
}
