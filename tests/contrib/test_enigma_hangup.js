// The ENiGMA½ hang-up step (contrib/enigma/ostrel_gate_hangup.js) over real node
// directories, loaded beside stand-ins for the three ENiGMA½ core modules it uses
// (the menu module base, the client list, the user property names), so that it runs
// without ENiGMA½: what it does to the caller and to the files for each node.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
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

// A caller on `node` who logged on at `logOn`, with a log that keeps its lines by level.
function fakeClient(node, logOn, below) {
    const lines = [];
    const logAt = level => (fields, message) => lines.push({ level, text: message || fields });
    return {
        node,
        done: [],
        lines,
        log: { info: logAt('info'), warn: logAt('warn'), error: logAt('error'), debug: logAt('debug') },
        user: { getProperty: name => (name === 'last_login_timestamp' ? logOn : undefined) },
        menuStack: { top: () => below },
    };
}

// Makes node directories under a fresh folder: each entry a file, or a folder when it ends in '/'.
function makeNodes(nodes) {
    const root = fs.mkdtempSync(path.join(board, 'bbs-'));
    for (const [node, entries] of Object.entries(nodes)) {
        const dir = path.join(root, `node${node}`);
        fs.mkdirSync(dir);
        for (const entry of entries) {
            if (entry.endsWith('/')) fs.mkdirSync(path.join(dir, entry));
            else fs.writeFileSync(path.join(dir, entry), '');
        }
    }
    return root;
}

// Runs the step for a caller on node 3 and returns what it did and what is left.
async function runStep({ nodes, config = {}, logOn, markAgeMs, below }) {
    const root = makeNodes(nodes);
    if (markAgeMs !== undefined) {
        const then = new Date(Date.now() - markAgeMs);
        fs.utimesSync(path.join(root, 'node3', 'HANGUP.NOW'), then, then);
    }
    const client = fakeClient(3, logOn, below);
    const menuConfig = { config: { nodeDir: path.join(root, 'node{node}'), ...config } };
    if (config.nodeDir === null) delete menuConfig.config.nodeDir;
    const instance = new step.getModule({ menuConfig, client });
    await instance.initSequence();
    const left = {};
    for (const node of Object.keys(nodes)) {
        left[node] = fs.readdirSync(path.join(root, `node${node}`)).sort();
    }
    return { done: client.done, left, levels: client.lines.map(l => l.level), instance };
}

const HOUR_MS = 3600 * 1000;

const cases = [
    {
        name: 'no mark: the caller goes on and the node is left as it was',
        nodes: { 3: ['OTDOORS.DAT'] },
        done: ['next menu'],
        left: { 3: ['OTDOORS.DAT'] },
    },
    {
        name: 'HANGUP.NOW: the caller is disconnected and the mark removed',
        nodes: { 3: ['OTDOORS.DAT', 'HANGUP.NOW'] },
        done: ['disconnected'],
        left: { 3: ['OTDOORS.DAT'] },
    },
    {
        name: 'the mark in other letter cases counts, and every spelling is removed',
        nodes: { 3: ['hangup.now', 'HangUp.Now'] },
        done: ['disconnected'],
        left: { 3: [] },
    },
    {
        name: 'names that only look like the mark are no mark and are left alone',
        nodes: { 3: ['HANGUP.NOW.OLD', 'HANGUP', 'xHANGUP.NOW', 'HANGUP.NO'] },
        done: ['next menu'],
        left: { 3: ['HANGUP', 'HANGUP.NO', 'HANGUP.NOW.OLD', 'xHANGUP.NOW'] },
    },
    {
        name: "another node's mark is not this caller's",
        nodes: { 1: ['HANGUP.NOW'], 3: [] },
        done: ['next menu'],
        left: { 1: ['HANGUP.NOW'], 3: [] },
    },
    {
        name: 'a mark that cannot be removed still disconnects, and the log says why',
        nodes: { 3: ['HANGUP.NOW/'] },
        done: ['disconnected'],
        left: { 3: ['HANGUP.NOW'] },
        logs: 'error',
    },
    {
        name: 'a mark older than the log-on still disconnects, with a warning',
        nodes: { 3: ['HANGUP.NOW'] },
        logOn: new Date(Date.now() - HOUR_MS / 2).toISOString(),
        markAgeMs: HOUR_MS,
        done: ['disconnected'],
        left: { 3: [] },
        logs: 'warn',
    },
    {
        name: 'a missing node directory lets the caller on unless the step fails closed',
        nodes: { 1: [] },
        done: ['next menu'],
        left: { 1: [] },
        logs: 'error',
    },
    {
        name: 'a missing node directory with failClosed disconnects',
        nodes: { 1: [] },
        config: { failClosed: true },
        done: ['disconnected'],
        left: { 1: [] },
        logs: 'error',
    },
    {
        name: 'failClosed: false is the open setting',
        nodes: { 1: [] },
        config: { failClosed: false },
        done: ['next menu'],
        left: { 1: [] },
    },
    {
        name: 'no nodeDir configured with failClosed disconnects',
        nodes: { 3: [] },
        config: { nodeDir: null, failClosed: true },
        done: ['disconnected'],
        left: { 3: [] },
        logs: 'error',
    },
];

for (const c of cases) {
    test(c.name, async () => {
        const result = await runStep(c);
        assert.deepEqual(result.done, c.done);
        assert.deepEqual(result.left, c.left);
        if (c.logs) assert.ok(result.levels.includes(c.logs), `a line at ${c.logs}: ${result.levels}`);
    });
}

test('a fresh mark after a log-on raises no warning', async () => {
    const result = await runStep({
        nodes: { 3: ['HANGUP.NOW'] },
        logOn: new Date(Date.now() - HOUR_MS).toISOString(),
    });
    assert.deepEqual(result.done, ['disconnected']);
    assert.ok(!result.levels.includes('warn'), `${result.levels}`);
});

test('going back from the step never runs the door again', async () => {
    const door = { name: 'doorGate', menuFlags: [] };
    const result = await runStep({ nodes: { 3: [] }, below: door });
    assert.ok(result.instance.menuConfig.config.menuFlags.includes('noHistory'));
    assert.deepEqual(door.menuFlags, ['noHistory']);
    assert.ok(result.levels.includes('warn'));

    const configured = { name: 'doorGate', menuFlags: ['noHistory'] };
    const quiet = await runStep({ nodes: { 3: [] }, below: configured });
    assert.deepEqual(configured.menuFlags, ['noHistory']);
    assert.ok(!quiet.levels.includes('warn'));
});
