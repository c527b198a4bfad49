// An independent Discord client (npm @xhayper/discord-rpc) for the launcher's
// tests: connects to the socket in $XDG_RUNTIME_DIR, sets one activity,
// prints what it learned as one JSON line, and disconnects.
import { Client } from '@xhayper/discord-rpc';

const [clientId] = process.argv.slice(2);
const client = new Client({ clientId, transport: { type: 'ipc' } });
await client.login();
const username = client.user?.username;
await client.user.setActivity({
  details: 'Playing Зельвик РП',
  state: 'На сервере',
  startTimestamp: 1700000000,
  largeImageKey: 'logo',
  largeImageText: 'zelvikrp.ru',
  partyId: 'zelvikrp',
  partySize: 3,
  partyMax: 50,
});
process.stdout.write(JSON.stringify({ user: { username } }) + '\n');
await client.destroy();
