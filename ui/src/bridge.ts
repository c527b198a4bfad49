// The page's only way to the native side: one call per launcher command, the
// event subscription and the failure text.
import { shellBridge, type EventRecord } from './shell';

export const forumLink = 'https://forum.zelvikrp.ru/';
export const siteLink = 'https://zelvikrp.ru/';
export const twoFactorPrefix = '[2fa]';

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** True while the page runs inside the launcher's window; asked afresh each time. */
export function inShell(): boolean {
  return shellBridge() !== undefined;
}

// Outside the shell the call fails with the web view's own error for the
// missing bridge object.
async function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await (window.__ZELVIK__ as NonNullable<Window['__ZELVIK__']>).invoke(command, args)) as T;
}

export const appVersion = () => call<string>('app_version');
export const zelvikStatus = () => call<Json>('zelvik_status');
export const updateCheck = () => call<Json>('update_check');
export const updateInstall = () => call<null>('update_install');
export const updateNotice = () => call<string | null>('update_notice');
export const announcements = (refresh = false) => call<Json[]>('announcements', { refresh });
export const sendFeedback = (category: string, message: string, nickname: string) =>
  call<number>('send_feedback', { category, message, nickname });
export const openLink = (url: string) => call<null>('open_link', { url });
export const zelvikLogin = (login: string, password: string, otp?: string | null) =>
  call<Json>('zelvik_login', { login, password, otp: otp ?? null });
export const securityCall = (path: string, body: Record<string, Json> = {}) =>
  call<Json>('security_call', { path, body });
export const recoverCall = (path: string, body: Record<string, Json>) => call<Json>('recover_call', { path, body });
export const zelvikRegister = (nick: string, password: string, claimCode: string | null) =>
  call<Json>('zelvik_register', { nick, password, claimCode });
export const zelvikSession = () => call<Json>('zelvik_session');
export const zelvikLogout = () => call<null>('zelvik_logout');
export const play = () => call<string>('play');
export const cancelLaunch = () => call<null>('cancel_launch');
export const stopGame = () => call<null>('stop_game');
export const runningGames = () => call<string[]>('running_games');
export const getSettings = () => call<Json>('get_settings');
export const setSettings = (settings: Json) => call<null>('set_settings', { settings });
export const totalRamMb = () => call<number>('total_ram_mb');
export const openGameFolder = () => call<null>('open_game_folder');
export const verifyFiles = (modsOnly: boolean) => call<string>('verify_files', { modsOnly });
export const deleteServerFiles = () => call<number>('delete_server_files');
export const openLogs = (launcher: boolean) => call<null>('open_logs', { launcher });
export const gameFolderPath = () => call<string>('game_folder_path');
export const chooseGameFolder = () => call<string | null>('choose_game_folder');
export const accountInfo = () => call<Json>('account_info');
export const changePassword = (oldPassword: string, newPassword: string) =>
  call<Json>('change_password', { oldPassword, newPassword });
export const logoutOthers = () => call<Json>('logout_others');
export const adminStatus = () => call<boolean>('admin_status');
export const adminUnlock = (code: string) => call<null>('admin_unlock', { code });
export const adminLock = () => call<null>('admin_lock');
export const adminFindPlayer = (query: string) => call<Json>('admin_find_player', { query });
// The account number goes back as the digits the native side sent.
export const adminRename = (zelvikId: string, newNick: string, reason: string) =>
  call<Json>('admin_rename', { zelvikId, newNick, reason });

/**
 * Subscribes the handler to a native event; settles on the function that ends
 * the subscription. Outside the shell nothing is subscribed.
 */
export async function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const bridge = shellBridge();
  if (!bridge) return () => {};
  const id = await bridge.listen(event, (record: EventRecord) => handler(record.payload as T));
  return () => {
    void bridge.unlisten(event, id).catch(() => {});
  };
}

/** The one text the page shows for a failed call. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return 'Неизвестная ошибка';
}
