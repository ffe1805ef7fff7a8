//! Pauses for the page inside a long picture: the copy of the styles, the writing of the markup and
//! the drawing of the bands each give the page its turn between slices.

/** How long a slice of the picture's work runs before it pauses for the page. */
export const SLICE_MS = 12;

/** A pause of one task: a message to itself comes back without the timers' minimum delay. */
export const nextTask = () =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
