//! The maps the last library search found (not stored).

import { create } from "zustand";
import type { MapFile } from "@app/library/types";

/** Search results shared by the library pages. */
export interface SearchResultsState {
  searchMapList: MapFile[];
  setSearchMap: (list: MapFile[]) => void;
  appendSearchMap: (record: MapFile) => void;
}

/** The search results store. */
export const useSearchResultsStore = create<SearchResultsState>()((set) => ({
  searchMapList: [],
  setSearchMap: (list) => set({ searchMapList: list }),
  appendSearchMap: (record) => set((s) => ({ searchMapList: [...s.searchMapList, record] })),
}));
