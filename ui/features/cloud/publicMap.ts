//! The body of a published map: the map without the images that only exist on this machine.

import { isLocalImage } from "@app/library/paths";
import type { MapData, MapFile, NodeObj } from "@app/library/types";

/** The body that `uploadCloudMap` and `updateCloudMap` send. */
export interface PublicMapBody {
  name: string;
  content: MapData;
  source?: string;
  public: true;
}

function stripNode(node: NodeObj): NodeObj {
  const { image, children, ...rest } = node;
  const copy: NodeObj = { ...rest } as NodeObj;
  if (image && !isLocalImage(image.url)) copy.image = image;
  if (children) copy.children = children.map(stripNode);
  return copy;
}

/** A copy of the map data in which no topic keeps an image stored in the data folder. */
export function stripLocalImages(data: MapData): MapData {
  return { ...data, nodeData: stripNode(data.nodeData) };
}

/** The public-map body of a map file. */
export function publicMapBody(file: MapFile): PublicMapBody {
  const content = stripLocalImages(file.content);
  // Members in the order the service documents them.
  return typeof file.source === "string"
    ? { name: content.nodeData.topic, content, source: file.source, public: true }
    : { name: content.nodeData.topic, content, public: true };
}
