// An NBT reader and writer independent of the launcher's own code, used by the
// game tests to check servers.dat both ways.
//   node nbt_tool.mjs read FILE          prints the parsed file as JSON
//   node nbt_tool.mjs write FILE JSON    writes a servers.dat whose "servers"
//                                        list holds the given compound values
// The JSON is prismarine-nbt's typed form: {"name": {"type": "string", "value": "…"}, …}.
import { readFileSync, writeFileSync } from 'node:fs'
import nbt from 'prismarine-nbt'

const [command, file, entries] = process.argv.slice(2)
if (command === 'read') {
  const parsed = nbt.parseUncompressed(readFileSync(file), 'big')
  const text = JSON.stringify(parsed, (_, v) => (typeof v === 'bigint' ? v.toString() : v))
  process.stdout.write(text)
} else if (command === 'write') {
  const list = JSON.parse(entries)
  const root = {
    type: 'compound',
    name: '',
    value: {
      servers: {
        type: 'list',
        value: list.length ? { type: 'compound', value: list } : { type: 'end', value: [] },
      },
    },
  }
  writeFileSync(file, nbt.writeUncompressed(root, 'big'))
} else {
  process.stderr.write('usage: nbt_tool.mjs read FILE | write FILE JSON\n')
  process.exit(2)
}
