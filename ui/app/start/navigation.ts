//! Navigation for code outside the component tree (agent bridge, cloud pushes).

type Navigate = (to: string, options?: { replace?: boolean }) => void;

let current: Navigate | null = null;

/** Set by the router root while it is shown. */
export function setNavigator(navigate: Navigate | null): void {
  current = navigate;
}

/** Goes to an interface path such as "/edit?id=…"; pushes a history entry unless told to replace. */
export function navigateTo(to: string, options?: { replace?: boolean }): void {
  if (!current) throw new Error("The interface is not shown yet");
  current(to, options);
}
