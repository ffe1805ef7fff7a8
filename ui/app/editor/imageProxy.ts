//! The engine's image proxy: stored node-image URLs to the URLs the page loads. Pictures live in
//! the data folder; a web address is never loaded, only the copy downloaded for it into the map's
//! image folder.

import { getAppDataDirCached, getStorageRoot, guessImageExt, hashString, isLocalImage, resolveLocalImageUrl } from "@app/library/paths";
import { isValidMapId } from "@app/library/ids";
import { convertFileSrc } from "@app/shell/path";

/** The image proxy for a map-id getter; the getter is asked at every call. */
export function createImageProxy(getMapId: () => string): (url: string) => string {
  return (url: string) => {
    try {
      if (isLocalImage(url)) return resolveLocalImageUrl(url);
      const folder = getStorageRoot() ?? getAppDataDirCached();
      const mapId = getMapId();
      // The answer is a file of the map's image folder, so a map id that names no folder answers nothing.
      if (!folder || !isValidMapId(mapId)) return "";
      return convertFileSrc(`${folder}/images/${mapId}/${hashString(url)}.${guessImageExt(url)}`);
    } catch (error) {
      console.error("Failed to process image proxy:", error);
      return "";
    }
  };
}
