// Fixed values the screens share.

export const productTitle = 'Зельвик РП';

/** How often the root asks whether a newer launcher is out. */
export const updateCheckIntervalMs = 300000;

/** How often the main screen asks for the server's status. */
export const statusPollIntervalMs = 30000;
