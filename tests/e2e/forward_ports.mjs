// Port 443 of each given loopback address leads to a port of 127.0.0.1:
// `node forward_ports.mjs 127.0.0.2=41234 127.0.0.3=41235 …`. A process of its
// own, so that a test blocking its own event loop (a synchronous tool call)
// never stalls the launcher's connections. Prints "ready" once every address
// listens; ends when standard input closes.
import { createServer, connect } from 'node:net';
import { once } from 'node:events';

const servers = [];
for (const pair of process.argv.slice(2)) {
  const [address, port] = pair.split('=');
  const server = createServer((socket) => {
    const upstream = connect(Number(port), '127.0.0.1');
    socket.pipe(upstream).pipe(socket);
    socket.on('error', () => upstream.destroy());
    upstream.on('error', () => socket.destroy());
  }).listen(443, address);
  await once(server, 'listening');
  servers.push(server);
}
process.stdout.write('ready\n');
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
