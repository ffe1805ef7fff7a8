//! The maps the last library search found (not stored).

import { create } from "zustand";
import type { MapFile } from "@app/library/types";

/** Search results shared by the library pages. */
export interface SearchResultsState {
  searchMapList: MapFile[];
  setSearchMap: (list: MapFile[]) => void;
  appendSearchMap: (record: MapFile) => void;
  /** Takes a map out of the results (it left the folder they were found in). */
  removeSearchMap: (id: string) => void;
}

/** The search results store. */
export const useSearchResultsStore = create<SearchResultsState>()((set) => ({
  searchMapList: [],
  setSearchMap: (list) => set({ searchMapList: list }),
  appendSearchMap: (record) => set((s) => ({ searchMapList: [...s.searchMapList, record] })),
  removeSearchMap: (id) =>
    set((s) => (s.searchMapList.some((r) => r.id === id) ? { searchMapList: s.searchMapList.filter((r) => r.id !== id) } : s)),
}));
