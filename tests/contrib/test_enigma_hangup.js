// The ENiGMA½ hang-up step (contrib/enigma/ostrel_gate_hangup.js) over real node
// directories, loaded beside stand-ins for the three ENiGMA½ core modules it uses
// (the menu module base, the client list, the user property names), so that it runs
// without ENiGMA½: what it does to the caller and to the files for each node, with
// outcome records of this call and of others.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const MODULE_SOURCE = path.join(__dirname, '..', '..', 'contrib', 'enigma', 'ostrel_gate_hangup.js');

// Stand-ins with the shapes ENiGMA½ gives: MenuModule keeps the menu config and
// the client, setMergedFlag adds to config.menuFlags, nextMenu calls back; the
// client list's removeClient ends the call. Each records what the step did.
const CORE_STANDINS = {
    'menu_module.js': `
        const MenuFlags = { NoHistory: 'noHistory', MergeFlags: 'mergeFlags' };
        class MenuModule {
            constructor(options) {
                this.menuConfig = options.menuConfig;
                this.client = options.client;
                this.menuConfig.config = this.menuConfig.config || {};
                this.menuConfig.config.menuFlags = this.menuConfig.config.menuFlags || [];
            }
            setMergedFlag(flag) {
                this.menuConfig.config.menuFlags.push(flag);
                this.menuConfig.config.menuFlags = [
                    ...new Set([...this.menuConfig.config.menuFlags, MenuFlags.MergeFlags]),
                ];
            }
            nextMenu(cb) {
                this.client.done.push('next menu');
                cb(null);
            }
        }
        module.exports = { MenuModule, MenuFlags };`,
    'client_connections.js': `
        exports.removeClient = client => client.done.push('disconnected');`,
    'user_property.js': `
        exports.LastLoginTs = 'last_login_timestamp';`,
};

// A board folder with core/ stand-ins and the step copied into mods/, as a sysop
// installs it (a copy, since require resolves a link to where the file really is).
function installStep(root) {
    fs.mkdirSync(path.join(root, 'core'));
    fs.mkdirSync(path.join(root, 'mods'));
    for (const [name, text] of Object.entries(CORE_STANDINS)) {
        fs.writeFileSync(path.join(root, 'core', name), text);
    }
    const target = path.join(root, 'mods', 'ostrel_gate_hangup.js');
    fs.copyFileSync(MODULE_SOURCE, target);
    return require(target);
}

const board = fs.mkdtempSync(path.join(os.tmpdir(), 'enigma-step-'));
const step = installStep(board);
process.on('exit', () => fs.rmSync(board, { recursive: true, force: true }));

const SECOND_MS = 1000;
const MINUTE_MS = 60 * SECOND_MS;
const HOUR_MS = 60 * MINUTE_MS;
// The caller of every case: user 7, logged on ten minutes ago.
const USER_ID = 7;
const LOG_ON_AGO_MS = 10 * MINUTE_MS;

// A time as ENiGMA½ keeps the log-on (moment's 'YYYY-MM-DDTHH:mm:ss.SSSZ'), here in
// a zone one hour east, so that a reader who drops the offset is an hour out;
// `seconds` keeps it to the second, as a coarser clock would.
function enigmaTime(ms, { seconds = false } = {}) {
    const local = new Date(ms + HOUR_MS).toISOString().replace('Z', '+01:00');
    return seconds ? local.replace(/\.\d{3}/, '') : local;
}

// An outcome record's text, its times given as milliseconds before now (negative:
// after now), as the door command writes it.
function record({ started = 5 * SECOND_MS, ended = SECOND_MS, user = '', outcome = 'accepted', hangUp = 'no' } = {}) {
    const now = Date.now();
    return (
        `call=${now - started}-4711\nstarted=${now - started}\nended=${now - ended}\n` +
        `user=${user}\nname=Ann Example\noutcome=${outcome}\nhang-up=${hangUp}\n`
    );
}

// FIFOs made for a case, held open for writing so that what was written into them
// waits there for a reader.
const fifoWriters = [];
process.on('exit', () => fifoWriters.forEach(fd => fs.closeSync(fd)));

// A record's text with its name padded out to `size` bytes.
function padded(text, size) {
    return text.replace('name=', `name=${'x'.repeat(size - text.length)}`);
}

// Node entries: a name is an empty file, a name ending in '/' a folder, and
// { name, text }, { name, link } or { name, fifo } a file with that text, a link to
// a file holding that text outside the nodes, or a FIFO holding that text.
function makeEntry(root, dir, entry) {
    if (typeof entry === 'string') {
        if (entry.endsWith('/')) fs.mkdirSync(path.join(dir, entry));
        else fs.writeFileSync(path.join(dir, entry), '');
    } else if (entry.link !== undefined) {
        const target = path.join(root, `target-${entry.name}`);
        fs.writeFileSync(target, entry.link);
        fs.symlinkSync(target, path.join(dir, entry.name));
    } else if (entry.fifo !== undefined) {
        execFileSync('mkfifo', [path.join(dir, entry.name)]);
        const fd = fs.openSync(path.join(dir, entry.name), fs.constants.O_RDWR);
        fs.writeSync(fd, entry.fifo);
        fifoWriters.push(fd);
    } else {
        fs.writeFileSync(path.join(dir, entry.name), entry.text);
    }
}

// Makes node directories under a fresh folder.
function makeNodes(nodes) {
    const root = fs.mkdtempSync(path.join(board, 'bbs-'));
    for (const [node, entries] of Object.entries(nodes)) {
        const dir = path.join(root, `node${node}`);
        fs.mkdirSync(dir);
        for (const entry of entries) makeEntry(root, dir, entry);
    }
    return root;
}

// A caller on `node` with a log-on time, with a log that keeps its lines.
function fakeClient(node, logOn, below) {
    const lines = [];
    const logAt = level => (fields, message) =>
        lines.push({ level, text: message || fields, reason: fields && fields.reason });
    return {
        node,
        done: [],
        lines,
        log: { info: logAt('info'), warn: logAt('warn'), error: logAt('error'), debug: logAt('debug') },
        user: { userId: USER_ID, getProperty: name => (name === 'last_login_timestamp' ? logOn : undefined) },
        menuStack: { top: () => below },
    };
}

// Runs the step for a caller on node 3 and returns what it did and what is left.
// `nodeDir` names the node directory below the nodes' folder ('node{node}' unless given).
async function runStep({ nodes, config = {}, nodeDir = 'node{node}', logOn, markAgeMs, below }) {
    const root = makeNodes(nodes);
    if (markAgeMs !== undefined) {
        const then = new Date(Date.now() - markAgeMs);
        fs.utimesSync(path.join(root, 'node3', 'HANGUP.NOW'), then, then);
    }
    const client = fakeClient(3, logOn === undefined ? enigmaTime(Date.now() - LOG_ON_AGO_MS) : logOn, below);
    const menuConfig = { config: { nodeDir: path.join(root, nodeDir), ...config } };
    if (config.nodeDir === null) delete menuConfig.config.nodeDir;
    const instance = new step.getModule({ menuConfig, client });
    await instance.initSequence();
    const left = {};
    for (const node of Object.keys(nodes)) {
        left[node] = fs.readdirSync(path.join(root, `node${node}`)).sort();
    }
    return { done: client.done, left, lines: client.lines, instance };
}

const GONE = ['next menu'];
const OFF = ['disconnected'];

const cases = [
    // This call's record.
    { name: 'accepted: the caller goes on, the record is removed', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() }, 'OTDOORS.DAT'] }, done: GONE, left: { 3: ['OTDOORS.DAT'] }, why: /accepted, hang-up no/ },
    { name: 'passed by: the caller goes on', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ outcome: 'passed-by' }) }] }, done: GONE, left: { 3: [] }, why: /passed-by, hang-up no/ },
    { name: "accepted with this caller's user number", nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ user: '7' }) }] }, done: GONE, left: { 3: [] } },
    { name: 'the record in another letter case counts', nodes: { 3: [{ name: 'outcome.dat', text: record() }] }, done: GONE, left: { 3: [] } },
    { name: 'rejected with the mark: disconnected, both removed', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ outcome: 'rejected', hangUp: 'yes' }) }, 'HANGUP.NOW'] }, done: OFF, left: { 3: [] } },
    { name: 'rejected without a mark: disconnected', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ outcome: 'rejected', hangUp: 'yes' }) }] }, done: OFF, left: { 3: [] }, why: /rejected, hang-up yes/ },
    { name: 'not challenged: disconnected', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ outcome: 'not-challenged' }) }] }, done: OFF, left: { 3: [] } },
    { name: 'accepted but hang-up yes: disconnected', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ hangUp: 'yes' }) }] }, done: OFF, left: { 3: [] } },
    { name: 'accepted beside a mark: the mark disconnects', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() }, 'hangup.now', 'HangUp.Now'] }, done: OFF, left: { 3: [] }, why: /HangUp.Now.* left by the door/ },
    // Records that are not this call's.
    { name: 'no record: disconnected', nodes: { 3: ['OTDOORS.DAT'] }, done: OFF, left: { 3: ['OTDOORS.DAT'] }, why: /no outcome record/ },
    { name: "an earlier call's record (started before the log-on): disconnected, removed", nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ started: 11 * MINUTE_MS }) }] }, done: OFF, left: { 3: [] }, why: /started before this caller logged on/ },
    { name: 'a record started in the future: disconnected', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ started: -MINUTE_MS, ended: -MINUTE_MS }) }] }, done: OFF, left: { 3: [] }, why: /in the future/ },
    { name: 'a record that ended in the future: disconnected', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ ended: -MINUTE_MS }) }] }, done: OFF, left: { 3: [] } },
    { name: 'a record that ended before it started: disconnected', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ started: 2 * SECOND_MS, ended: 3 * SECOND_MS }) }] }, done: OFF, left: { 3: [] }, why: /ended before it started/ },
    { name: 'a record that ended over a minute ago: disconnected', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ started: 5 * MINUTE_MS, ended: 61 * SECOND_MS }) }] }, done: OFF, left: { 3: [] }, why: /ended \d+ ms ago/ },
    { name: "another user's record: disconnected", nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ user: '8' }) }] }, done: OFF, left: { 3: [] }, why: /for user 8, not this caller \(user 7\)/ },
    { name: 'a user field that is no number: disconnected', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ user: '7x' }) }] }, done: OFF, left: { 3: [] } },
    { name: 'no log-on time for the caller: disconnected', logOn: null, nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() }] }, done: OFF, left: { 3: [] }, why: /log-on time is unknown/ },
    { name: 'a log-on kept to the second ties a record started in that second', logOn: enigmaTime(Date.now() - 5 * SECOND_MS, { seconds: true }), nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() }] }, done: GONE, left: { 3: [] } },
    { name: 'a log-on time just after the record started: disconnected', logOn: enigmaTime(Date.now() - 4 * SECOND_MS), nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() }] }, done: OFF, left: { 3: [] } },
    // Records that are not whole, or not files.
    { name: 'a torn record: disconnected, removed', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record().slice(0, 60) }] }, done: OFF, left: { 3: [] }, why: /not a whole record/ },
    { name: 'a record without its last line end', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record().slice(0, -1) }] }, done: OFF, left: { 3: [] } },
    { name: 'a record with CR LF line ends', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record().replace(/\n/g, '\r\n') }] }, done: OFF, left: { 3: [] } },
    { name: 'a record with a key twice', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() + 'outcome=accepted\n' }] }, done: OFF, left: { 3: [] } },
    { name: 'a record with an unknown key', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() + 'level=30\n' }] }, done: OFF, left: { 3: [] } },
    { name: 'a record with an unknown key for a known one', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record().replace('name=', 'level=') }] }, done: OFF, left: { 3: [] } },
    { name: 'a record without one of its lines', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record().replace('name=Ann Example\n', '') }] }, done: OFF, left: { 3: [] } },
    { name: 'a record with a hang-up that is neither yes nor no', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ hangUp: 'maybe' }) }] }, done: OFF, left: { 3: [] } },
    { name: 'a record whose call is not its start', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record().replace(/^call=\d+/, 'call=12') }] }, done: OFF, left: { 3: [] } },
    { name: 'a record with an unknown outcome', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ outcome: 'ok' }) }] }, done: OFF, left: { 3: [] }, why: /not a whole record/ },
    { name: 'a whole record longer than a record can be (4097 bytes)', nodes: { 3: [{ name: 'OUTCOME.DAT', text: padded(record(), 4097) }] }, done: OFF, left: { 3: [] }, why: /not a whole record/ },
    { name: 'a record of 4096 bytes is read', nodes: { 3: [{ name: 'OUTCOME.DAT', text: padded(record(), 4096) }] }, done: GONE, left: { 3: [] } },
    { name: 'a link in place of the record is refused and removed', nodes: { 3: [{ name: 'OUTCOME.DAT', link: record() }] }, done: OFF, left: { 3: [] }, why: /is a link/ },
    { name: 'a FIFO in place of the record is refused without waiting', nodes: { 3: [{ name: 'OUTCOME.DAT', fifo: record() }] }, done: OFF, left: { 3: [] }, why: /is not a file/ },
    { name: 'two spellings of the record: disconnected, both removed', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() }, { name: 'outcome.dat', text: record() }] }, done: OFF, left: { 3: [] }, why: /more than one record/ },
    { name: 'a folder in place of the record: disconnected, and the log says it stays', nodes: { 3: ['OUTCOME.DAT/'] }, done: OFF, left: { 3: ['OUTCOME.DAT'] }, logs: 'error' },
    { name: 'a mark that cannot be removed still disconnects', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() }, 'HANGUP.NOW/'] }, done: OFF, left: { 3: ['HANGUP.NOW'] }, logs: 'error' },
    { name: 'a mark older than the log-on disconnects, with a warning', markAgeMs: HOUR_MS, nodes: { 3: ['HANGUP.NOW'] }, done: OFF, left: { 3: [] }, logs: 'warn' },
    // Which node directory.
    { name: "another node's entries are not this caller's and are left alone", nodes: { 1: ['HANGUP.NOW', { name: 'OUTCOME.DAT', text: record({ outcome: 'rejected', hangUp: 'yes' }) }], 3: [{ name: 'OUTCOME.DAT', text: record() }] }, done: GONE, left: { 1: ['HANGUP.NOW', 'OUTCOME.DAT'], 3: [] } },
    { name: 'names that only look like the entries are left alone', nodes: { 3: [{ name: 'OUTCOME.DAT', text: record() }, 'HANGUP.NOW.OLD', 'xHANGUP.NOW', 'OUTCOME.DA', 'OUTCOME.DAT~'] }, done: GONE, left: { 3: ['HANGUP.NOW.OLD', 'OUTCOME.DA', 'OUTCOME.DAT~', 'xHANGUP.NOW'] } },
    { name: 'a wrong nodeDir that exists: disconnected, the real node untouched', nodeDir: 'node1', nodes: { 1: [], 3: [{ name: 'OUTCOME.DAT', text: record() }] }, done: OFF, left: { 1: [], 3: ['OUTCOME.DAT'] } },
    { name: 'a missing node directory: disconnected', nodes: { 1: [] }, done: OFF, left: { 1: [] }, logs: 'error', why: /node directory unreadable \(ENOENT\)/ },
    { name: 'no nodeDir configured: disconnected', config: { nodeDir: null }, nodes: { 3: [] }, done: OFF, left: { 3: [] }, logs: 'error' },
    { name: 'failClosed that is not true or false fails closed, with a warning', config: { failClosed: 'no' }, nodes: { 3: [] }, done: OFF, left: { 3: [] }, logs: 'warn' },
    // failClosed: false.
    { name: 'open: no record lets the caller go on', config: { failClosed: false }, nodes: { 3: [] }, done: GONE, left: { 3: [] } },
    { name: 'open: a missing node directory lets the caller go on, with an error', config: { failClosed: false }, nodes: { 1: [] }, done: GONE, left: { 1: [] }, logs: 'error' },
    { name: 'open: the mark disconnects', config: { failClosed: false }, nodes: { 3: ['HANGUP.NOW'] }, done: OFF, left: { 3: [] } },
    { name: "open: this call's rejection disconnects", config: { failClosed: false }, nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ outcome: 'rejected', hangUp: 'yes' }) }] }, done: OFF, left: { 3: [] } },
    { name: "open: this call's hang-up disconnects", config: { failClosed: false }, nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ outcome: 'not-challenged', hangUp: 'yes' }) }] }, done: OFF, left: { 3: [] } },
    { name: 'open: not challenged without a hang-up goes on', config: { failClosed: false }, nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ outcome: 'not-challenged' }) }] }, done: GONE, left: { 3: [] } },
    { name: 'open: a rejection without a hang-up still disconnects', config: { failClosed: false }, nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ outcome: 'rejected' }) }] }, done: OFF, left: { 3: [] } },
    { name: "open: an earlier call's rejection is not this caller's", config: { failClosed: false }, nodes: { 3: [{ name: 'OUTCOME.DAT', text: record({ started: HOUR_MS, ended: HOUR_MS, outcome: 'rejected', hangUp: 'yes' }) }] }, done: GONE, left: { 3: [] } },
    { name: 'failClosed: true is the default', config: { failClosed: true }, nodes: { 3: [] }, done: OFF, left: { 3: [] } },
];

for (const c of cases) {
    test(c.name, async () => {
        const result = await runStep(c);
        assert.deepEqual(result.done, c.done);
        assert.deepEqual(result.left, c.left);
        const levels = result.lines.map(l => l.level);
        if (c.logs) assert.ok(levels.includes(c.logs), `a line at ${c.logs}: ${levels}`);
        else assert.ok(!levels.includes('warn') && !levels.includes('error'), `no warning or error: ${levels}`);
        // Every decision is one line at info, with its reason.
        const decisions = result.lines.filter(l => /^Gate hang-up step (disconnects|lets)/.test(l.text));
        assert.equal(decisions.length, 1, JSON.stringify(result.lines));
        assert.equal(decisions[0].level, 'info');
        assert.ok(decisions[0].reason, 'the decision says why');
        if (c.why) assert.match(decisions[0].reason, c.why);
    });
}

test('going back from the step never runs the door again', async () => {
    const door = { name: 'doorGate', menuFlags: [] };
    const result = await runStep({ nodes: { 3: [] }, below: door });
    assert.ok(result.instance.menuConfig.config.menuFlags.includes('noHistory'));
    assert.deepEqual(door.menuFlags, ['noHistory']);
    assert.ok(result.lines.some(l => l.level === 'warn'));

    const configured = { name: 'doorGate', menuFlags: ['noHistory'] };
    const quiet = await runStep({ nodes: { 3: [] }, below: configured });
    assert.deepEqual(configured.menuFlags, ['noHistory']);
    assert.ok(!quiet.lines.some(l => l.level === 'warn'));
});
