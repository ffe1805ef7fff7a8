//! The in-page fake of the core for tests and the development page.
export { FakeShell, installFakeShell } from "./FakeShell";
export type { FakeCommand, FakeDialogAnswer, FakeDialogKind, FakeShellOptions, FakeUpdate, Interceptor } from "./FakeShell";
export { MemoryFs } from "./memoryFs";
