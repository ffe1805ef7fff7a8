//! Where the image tab's pictures come from: a local file through the native dialog, or an online
//! picture fetched by the core's HTTP client. Both end as a file in the map's image folder.

import { openDialog } from "@app/shell/dialog";
import { readFile } from "@app/shell/fs";
import { fetch as shellFetch } from "@app/shell/http";
import { saveMapImage } from "@app/library/paths";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { joinBytes } from "@app/io/bytes";

/** The file types the open dialog offers. */
export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "bmp", "webp", "svg"] as const;

/** The largest picture a download may bring; a bigger body is refused before it is stored. */
export const MAX_DOWNLOAD_BYTES = 20 * 1024 * 1024;

/** Asks for one local picture and stores it; answers its local-image URL, or null when cancelled. */
export async function pickLocalImage(mapId: string, filterName: string, title?: string): Promise<string | null> {
  const path = await openDialog({ title, multiple: false, filters: [{ name: filterName, extensions: [...IMAGE_EXTENSIONS] }] });
  if (!path) return null;
  const bytes = await readFile(path);
  return saveMapImage(mapId, bytes, path);
}

/** Whether an address may be downloaded: http or https only. */
export function isDownloadableAddress(address: string): boolean {
  try {
    const url = new URL(address);
    return url.protocol === "https:" || url.protocol === "http:";
  } catch {
    return false;
  }
}

async function readLimited(response: Response, limit: number): Promise<Uint8Array> {
  const declared = Number(response.headers.get("content-length"));
  if (Number.isFinite(declared) && declared > limit) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(`The picture is larger than ${limit} bytes`);
  }
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > limit) {
      await reader.cancel().catch(() => undefined);
      throw new Error(`The picture is larger than ${limit} bytes`);
    }
    chunks.push(value);
  }
  return joinBytes(chunks);
}

/**
 * Downloads an online picture through the core (never the page) into the map's image folder, unless
 * a copy of that address is there already; answers the copy's local-image URL.
 */
export async function downloadImage(mapId: string, address: string): Promise<string> {
  if (!isDownloadableAddress(address)) throw new Error("Only http and https addresses can be fetched");
  const { proxy, proxyEnabled } = useUserSettingsStore.getState();
  const response = await shellFetch(address, proxyEnabled && proxy ? { proxy: { all: proxy } } : {});
  if (!response.ok) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(`Failed to fetch image: ${response.statusText}`);
  }
  const bytes = await readLimited(response, MAX_DOWNLOAD_BYTES);
  return saveMapImage(mapId, bytes, address, response.headers.get("content-type") ?? "", true);
}

/** Loads a picture in the page; answers its natural size. */
export function loadPicture(src: string): Promise<{ naturalWidth: number; naturalHeight: number }> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve({ naturalWidth: img.naturalWidth, naturalHeight: img.naturalHeight });
    img.onerror = () => reject(new Error(`Failed to load ${src}`));
    img.src = src;
  });
}
