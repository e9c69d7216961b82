// Runs arrpc's IPC server (src/server.js; not its bridge, which listens on every
// interface) and appends every activity event it emits to a file as one JSON line.
//   node arrpc_peer.mjs <folder with node_modules/arrpc> <events file>
import { appendFileSync } from 'fs';
import { join } from 'path';
import { pathToFileURL } from 'url';

const [, , arrpcDir, eventsFile] = process.argv;
process.env.ARRPC_NO_PROCESS_SCANNING = '1';
console.log = () => {};  // arrpc's own chatter
const serverUrl = pathToFileURL(join(arrpcDir, 'node_modules', 'arrpc', 'src', 'server.js')).href;
const { default: Server } = await import(serverUrl);
const server = await new Server();
server.on('activity', (event) => appendFileSync(eventsFile, JSON.stringify(event) + '\n'));
