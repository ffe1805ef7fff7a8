// @vitest-environment jsdom
// Runs with DOMPurify beneath the allow-list.
import { sanitizerCases } from "./sanitize.cases";

sanitizerCases();
