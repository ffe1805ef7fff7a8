// Runs where DOMPurify misbehaves (happy-dom): the allow-list alone must hold.
import { sanitizerCases } from "./sanitize.cases";

sanitizerCases();
