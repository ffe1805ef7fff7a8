//! The application's own details from the shell ("plugin:app|…").

import { invoke } from "./index";

/** The program's version, such as "1.12.0". */
export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

/** The program's name ("Zentrove"). */
export function getName(): Promise<string> {
  return invoke<string>("plugin:app|name");
}

/** The application identifier ("com.halvern.zentrove"). */
export function getIdentifier(): Promise<string> {
  return invoke<string>("plugin:app|identifier");
}
