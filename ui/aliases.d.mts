/** Each alias of the interface's imports and the folder it names. */
export declare const interfaceAliases: Readonly<Record<"@engine" | "@app" | "@features" | "@assets", string>>;
