//! The font record and the thirteen preset fonts the user can download once from their public sources.

/** One font: a preset or a custom file in "fonts". */
export interface FontConfig {
  /** The id maps store: a preset's id, or "custom:" and the file name. */
  id: string;
  label: string;
  /** Family under which the face is registered and applied. */
  family: string;
  /** Source of the file (presets only). */
  downloadUrl?: string;
  /** File name inside "fonts". */
  fileName: string;
  /** Lower-case extension. */
  ext: string;
  /** Interface languages the preset is offered for (presets only). */
  languages?: string[];
}

/** Download progress of a preset. */
export interface FontDownloadProgress {
  /** 0 to 100. */
  percent: number;
  loaded: number;
  /** The announced length, 0 when the server announces none. */
  total: number;
}

/** Prefix of the id of a custom font. */
export const CUSTOM_PREFIX = "custom:";

const GOOGLE = "https://cdn.jsdelivr.net/gh/google/fonts@main/ofl";

/** The presets, in the order every list shows them. */
export const presetFonts: readonly FontConfig[] = [
  {
    id: "chenyuluoyan_thin",
    label: "辰宇落雁体",
    family: "ChenYuluoyan-Thin",
    downloadUrl: "https://cdn.jsdelivr.net/gh/Chenyu-otf/chenyuluoyan_thin@2.0/ChenYuluoyan-2.0-Thin.ttf",
    fileName: "ChenYuluoyan-2.0-Thin.ttf",
    ext: "ttf",
    languages: ["zh-TW"],
  },
  {
    id: "ZIRK+WenKai",
    label: "霞鹜文楷",
    family: "Zirk Wenkai",
    downloadUrl: "https://github.com/lxgw/LxgwWenKai/releases/download/v1.520/LXGWWenKai-Regular.ttf",
    fileName: "ZIRKWenKai-Regular.ttf",
    ext: "ttf",
    languages: ["zh", "zh-TW"],
  },
  {
    id: "yozai",
    label: "悠哉字体",
    family: "Yozai",
    downloadUrl: "https://github.com/lxgw/yozai-font/releases/download/v0.868/Yozai-Regular.ttf",
    fileName: "Yozai-Regular.ttf",
    ext: "ttf",
    languages: ["zh", "zh-TW"],
  },
  {
    id: "zcool_kuaile",
    label: "站酷快乐体",
    family: "ZCOOL KuaiLe",
    downloadUrl: `${GOOGLE}/zcoolkuaile/ZCOOLKuaiLe-Regular.ttf`,
    fileName: "ZCOOLKuaiLe-Regular.ttf",
    ext: "ttf",
    languages: ["zh"],
  },
  {
    id: "jf_open_huninn",
    label: "jf open 粉圓",
    family: "jf-openhuninn-2.1",
    downloadUrl: "https://github.com/justfont/open-huninn-font/releases/download/v2.1/jf-openhuninn-2.1.ttf",
    fileName: "jf-openhuninn-2.1.ttf",
    ext: "ttf",
    languages: ["zh-TW"],
  },
  {
    id: "cjkfonts_allseto",
    label: "全瀨體",
    family: "全瀨體",
    downloadUrl: "https://cdn.jsdelivr.net/npm/cjkfonts-allseto@1.11.0/cjkFonts_allseto_v1.11.ttf",
    fileName: "cjkFonts_allseto_v1.11.ttf",
    ext: "ttf",
    languages: ["zh", "zh-TW", "ja", "ko"],
  },
  {
    id: "zen_maru_gothic",
    label: "Zen 丸ゴシック",
    family: "Zen Maru Gothic",
    downloadUrl: `${GOOGLE}/zenmarugothic/ZenMaruGothic-Regular.ttf`,
    fileName: "ZenMaruGothic-Regular.ttf",
    ext: "ttf",
    languages: ["ja"],
  },
  {
    id: "klee_one",
    label: "クレー One",
    family: "Klee One",
    downloadUrl: `${GOOGLE}/kleeone/KleeOne-Regular.ttf`,
    fileName: "KleeOne-Regular.ttf",
    ext: "ttf",
    languages: ["ja"],
  },
  {
    id: "gowun_dodum",
    label: "고운돋움",
    family: "Gowun Dodum",
    downloadUrl: `${GOOGLE}/gowundodum/GowunDodum-Regular.ttf`,
    fileName: "GowunDodum-Regular.ttf",
    ext: "ttf",
    languages: ["ko"],
  },
  {
    id: "nanum_pen_script",
    label: "나눔손글씨 펜",
    family: "Nanum Pen Script",
    downloadUrl: `${GOOGLE}/nanumpenscript/NanumPenScript-Regular.ttf`,
    fileName: "NanumPenScript-Regular.ttf",
    ext: "ttf",
    languages: ["ko"],
  },
  {
    id: "patrick_hand",
    label: "Patrick Hand",
    family: "Patrick Hand",
    downloadUrl: `${GOOGLE}/patrickhand/PatrickHand-Regular.ttf`,
    fileName: "PatrickHand-Regular.ttf",
    ext: "ttf",
    languages: ["en", "de", "es"],
  },
  {
    id: "kalam",
    label: "Kalam",
    family: "Kalam",
    downloadUrl: `${GOOGLE}/kalam/Kalam-Regular.ttf`,
    fileName: "Kalam-Regular.ttf",
    ext: "ttf",
    languages: ["en", "de", "es"],
  },
  {
    id: "caveat",
    label: "Caveat",
    family: "Caveat",
    // The variable-weight file of the family.
    downloadUrl: `${GOOGLE}/caveat/Caveat%5Bwght%5D.ttf`,
    fileName: "Caveat.ttf",
    ext: "ttf",
    languages: ["en", "de", "es"],
  },
];

/** Media types of inline faces by lower-case extension. */
export function fontMediaType(ext: string): string {
  switch (ext) {
    case "otf":
      return "font/otf";
    case "ttc":
      return "font/collection";
    case "woff":
      return "font/woff";
    case "woff2":
      return "font/woff2";
    default:
      return "font/ttf";
  }
}
