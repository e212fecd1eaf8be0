/*
 * ostrel_gate_hangup.js: an ENiGMA½ menu step to run right after the security gate
 * door. ENiGMA½ takes every caller back to its menus when a door ends, and only logs
 * the door's exit status; the door leaves its outcome record OUTCOME.DAT in the node
 * directory (and HANGUP.NOW when it rejects a caller), so this step reads them and lets
 * the caller on only when the record is this very call's and says the caller goes on;
 * otherwise it disconnects the caller.
 *
 * Copy it into ENiGMA½'s mods/ folder and name it in the door's `next`; see README.md.
 */
'use strict';

const fs = require('fs');
const path = require('path');

const { MenuModule, MenuFlags } = require('../core/menu_module.js');
const { removeClient } = require('../core/client_connections.js');
const UserProps = require('../core/user_property.js');

exports.moduleInfo = {
    name: 'Security gate hang-up',
    desc: 'Disconnects a caller the security gate door did not let on',
    author: 'Ostrel Security Guard',
};

// The entries' names in lower case: DOS names have no case, so any spelling counts.
const HANG_UP_MARK = 'hangup.now';
const OUTCOME_RECORD = 'outcome.dat';

// The placeholder in the configured node directory that stands for the node number.
const NODE_PLACEHOLDER = '{node}';

// A record is a few short lines; anything longer is not one.
const RECORD_LIMIT = 4096;

// The step runs within a second of the door's end (ENiGMA½ loads it as soon as the
// door's process has exited); a record that ended longer ago than this was left by an
// earlier run of the door, not the one that just ended. The bound is wide enough for
// a board under heavy load and still far below the minutes a call lasts.
const RECENT_MS = 60 * 1000;

// The record's keys, each on one line once, and the words it may hold.
const RECORD_KEYS = ['call', 'started', 'ended', 'user', 'name', 'outcome', 'hang-up'];
const OUTCOMES = ['passed-by', 'accepted', 'rejected', 'not-challenged'];
const GOES_ON = ['passed-by', 'accepted'];

// A count of milliseconds as the record writes it: decimal digits only.
function wholeNumber(text) {
    return /^[0-9]+$/.test(text) && Number.isSafeInteger(Number(text)) ? Number(text) : null;
}

// The record read from its bytes, or null when they are not one whole record: one
// "key=value" line ended by LF for each key, nothing else, and a `call` that is
// "<started>-<process id>".
function parseRecord(text) {
    if (!text.endsWith('\n')) return null;
    const fields = new Map();
    for (const line of text.slice(0, -1).split('\n')) {
        const equals = line.indexOf('=');
        const key = line.slice(0, equals);
        if (equals < 0 || !RECORD_KEYS.includes(key) || fields.has(key)) return null;
        fields.set(key, line.slice(equals + 1));
    }
    if (fields.size !== RECORD_KEYS.length) return null;
    const started = wholeNumber(fields.get('started'));
    const ended = wholeNumber(fields.get('ended'));
    const call = fields.get('call');
    const hangUp = fields.get('hang-up');
    if (started === null || ended === null || !OUTCOMES.includes(fields.get('outcome'))) return null;
    if (!call.startsWith(`${started}-`) || wholeNumber(call.slice(`${started}-`.length)) === null) return null;
    if (hangUp !== 'yes' && hangUp !== 'no') return null;
    return {
        call,
        started,
        ended,
        user: fields.get('user'),
        outcome: fields.get('outcome'),
        hangUp: hangUp === 'yes',
    };
}

// Why the record is not this call's, or null when it is: it began at or after this
// caller's log-on, it ended after it began, recently and not in the future (so it
// did not begin in the future either), and a user number in it is this caller's.
// ENiGMA½ keeps the log-on time to the millisecond; a time kept to the second only
// reads earlier, which never refuses this call's record.
function notThisCall(record, caller) {
    const of = `record of call ${record.call}`;
    if (!Number.isFinite(caller.logOnMs)) return `${of}: this caller's log-on time is unknown`;
    if (record.started < caller.logOnMs) return `${of}: started before this caller logged on`;
    if (record.ended > caller.nowMs) return `${of}: ended in the future`;
    if (record.ended < record.started) return `${of}: ended before it started`;
    if (caller.nowMs - record.ended > RECENT_MS) return `${of}: ended ${caller.nowMs - record.ended} ms ago`;
    if (record.user !== '' && record.user !== String(caller.userId)) {
        return `${of}: for user ${record.user}, not this caller (user ${caller.userId})`;
    }
    return null;
}

// Whether the caller is let go, from what the node directory showed. A mark always
// disconnects. With failClosed only this call's record saying the caller goes on lets
// the caller on; without it, the caller goes on unless the mark or this call's record
// says otherwise.
function verdict(found, caller, failClosed) {
    if (found.error) {
        return { hangUp: failClosed, why: `node directory unreadable (${found.error.code || found.error.message})` };
    }
    if (found.marks.length > 0) {
        return { hangUp: true, why: `${found.marks.join(', ')} left by the door` };
    }
    const problem = found.problem || (found.record ? notThisCall(found.record, caller) : 'no outcome record');
    if (problem) {
        return { hangUp: failClosed, why: problem };
    }
    const record = found.record;
    const said = `call ${record.call}: ${record.outcome}, hang-up ${record.hangUp ? 'yes' : 'no'}`;
    if (record.outcome === 'rejected' || record.hangUp) return { hangUp: true, why: said };
    if (GOES_ON.includes(record.outcome)) return { hangUp: false, why: said };
    return { hangUp: failClosed, why: said };
}

// The node directory of this call: ENiGMA½ numbers its connections from 1, as the
// door's `{node}` argument does, so the step's path takes the same placeholder.
function nodeDirectory(template, node) {
    return template.split(NODE_PLACEHOLDER).join(String(node));
}

// Up to `limit` + 1 bytes from the start of an open file.
async function readFront(handle, limit) {
    const buffer = Buffer.alloc(limit + 1);
    let got = 0;
    for (;;) {
        const { bytesRead } = await handle.read(buffer, got, buffer.length - got, got);
        got += bytesRead;
        if (bytesRead === 0 || got === buffer.length) return buffer.subarray(0, got);
    }
}

// The record in `file`: a regular file opened without following a link (and without
// waiting on a FIFO), read whole; what is wrong with it otherwise.
async function readRecord(file) {
    let handle;
    try {
        handle = await fs.promises.open(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
    } catch (error) {
        if (error.code === 'ELOOP') return { problem: `${path.basename(file)} is a link` };
        return { problem: `${path.basename(file)} cannot be read (${error.code || error.message})` };
    }
    try {
        if (!(await handle.stat()).isFile()) return { problem: `${path.basename(file)} is not a file` };
        const bytes = await readFront(handle, RECORD_LIMIT);
        const record = bytes.length > RECORD_LIMIT ? null : parseRecord(bytes.toString('latin1'));
        return record ? { record } : { problem: `${path.basename(file)} is not a whole record` };
    } catch (error) {
        return { problem: `${path.basename(file)} cannot be read (${error.code || error.message})` };
    } finally {
        await handle.close();
    }
}

// Lists the node directory for marks and the record, and reads the record; a listing
// that fails is reported, not thrown. Two spellings of the record at once are no record.
async function lookAtNode(dir) {
    let names;
    try {
        names = await fs.promises.readdir(dir);
    } catch (error) {
        return { error };
    }
    const found = {
        marks: names.filter(name => name.toLowerCase() === HANG_UP_MARK),
        records: names.filter(name => name.toLowerCase() === OUTCOME_RECORD),
    };
    if (found.records.length > 1) {
        found.problem = `${found.records.join(', ')}: more than one record`;
    } else if (found.records.length === 1) {
        Object.assign(found, await readRecord(path.join(dir, found.records[0])));
    }
    return found;
}

// The entries' modification times, read before they are removed (one already gone reads as null).
async function entryTimes(dir, names) {
    return Promise.all(
        names.map(name =>
            fs.promises.lstat(path.join(dir, name)).then(
                st => st.mtimeMs,
                () => null
            )
        )
    );
}

// Removes the entries so that no later call's step can take them; unlink never
// follows a link, and one that cannot be removed is returned with its error.
async function removeEntries(dir, names) {
    const failures = [];
    for (const name of names) {
        try {
            await fs.promises.unlink(path.join(dir, name));
        } catch (error) {
            if (error.code !== 'ENOENT') {
                failures.push({ name, code: error.code || error.message });
            }
        }
    }
    return failures;
}

exports.getModule = class GateHangUpModule extends MenuModule {
    constructor(options) {
        super(options);
        // A step between the door and the next menu: going back from there must
        // return to the menu before the door, not run this step again.
        this.setMergedFlag(MenuFlags.NoHistory);
        this.keepDoorOutOfHistory();
        const config = this.menuConfig.config;
        this.nodeDirTemplate = config.nodeDir;
        // Only `false` itself opens the step: a misspelt value keeps it closed.
        this.failClosed = config.failClosed !== false;
        if (config.failClosed !== undefined && typeof config.failClosed !== 'boolean') {
            this.client.log.warn(
                { failClosed: config.failClosed },
                'Gate hang-up step: failClosed is not true or false; the step fails closed'
            );
        }
    }

    // The menu that led here (the door) stays in the history unless its entry says
    // noHistory, and going back from this step would then run the door again, in a
    // loop for a caller who passes: it is left out here, and the log says so. This
    // runs while ENiGMA½ loads the step, before it decides whether to drop that menu.
    keepDoorOutOfHistory() {
        const below = this.client.menuStack && this.client.menuStack.top();
        if (!below || !Array.isArray(below.menuFlags) || below.menuFlags.includes(MenuFlags.NoHistory)) {
            return;
        }
        below.menuFlags.push(MenuFlags.NoHistory);
        this.client.log.warn(
            { menu: below.name },
            'Gate hang-up step: the door entry before it lacks menuFlags: [ "noHistory" ]; left out of the history'
        );
    }

    // Runs once when the step is entered, and hands the caller on or disconnects them;
    // the promise is for tests (ENiGMA½ does not wait for it).
    initSequence() {
        return this.afterDoor().catch(error => {
            this.client.log.error({ error: error.message }, 'Gate hang-up step failed');
            return this.finish({ hangUp: this.failClosed, why: `step failed (${error.message})` });
        });
    }

    // What the step knows of this call to tie the record to it.
    callerFacts() {
        return {
            logOnMs: Date.parse(this.client.user.getProperty(UserProps.LastLoginTs) || ''),
            nowMs: Date.now(),
            userId: this.client.user.userId,
        };
    }

    // Looks at the node directory, clears the marks and the record, and acts on the
    // verdict, which is settled before the clearing so that nothing going wrong there
    // lets a caller on who was not to be.
    async afterDoor() {
        if (typeof this.nodeDirTemplate !== 'string' || this.nodeDirTemplate === '') {
            this.client.log.error('Gate hang-up step: config.nodeDir is not set');
            return this.finish(verdict({ error: new Error('nodeDir not set') }, null, this.failClosed));
        }
        const dir = nodeDirectory(this.nodeDirTemplate, this.client.node);
        const found = await lookAtNode(dir);
        const result = verdict(found, this.callerFacts(), this.failClosed);
        if (found.error) {
            this.client.log.error(
                { nodeDir: dir, error: found.error.message, failClosed: this.failClosed },
                'Gate hang-up step cannot read the node directory'
            );
        } else {
            try {
                await this.clearNode(dir, found);
            } catch (error) {
                this.client.log.error({ nodeDir: dir, error: error.message }, 'Gate hang-up step cannot clear the node');
            }
        }
        return this.finish(result, dir);
    }

    // Removes the marks and the record, and says so in the log when a mark is older
    // than this caller's log-on: the door command should have removed it when it started.
    async clearNode(dir, found) {
        const times = await entryTimes(dir, found.marks);
        const logOn = this.callerFacts().logOnMs;
        if (times.some(t => t !== null && Number.isFinite(logOn) && t < logOn)) {
            this.client.log.warn(
                { nodeDir: dir, marks: found.marks },
                'HANGUP.NOW predates this caller\'s log-on: the door command did not remove an earlier call\'s mark'
            );
        }
        for (const failure of await removeEntries(dir, [...found.marks, ...found.records])) {
            this.client.log.error({ nodeDir: dir, ...failure }, 'Gate hang-up step cannot remove an entry');
        }
    }

    // Disconnects the caller, or goes on to the step's `next` (without one, back to
    // the menu the door was chosen from); either way the log says why.
    finish(result, dir) {
        const fields = { nodeDir: dir, reason: result.why, failClosed: this.failClosed };
        if (result.hangUp) {
            this.client.log.info(fields, 'Gate hang-up step disconnects the caller');
            removeClient(this.client);
            return;
        }
        this.client.log.info(fields, 'Gate hang-up step lets the caller go on');
        return new Promise(resolve => {
            this.nextMenu(err => {
                if (err) {
                    this.client.log.warn({ error: err.message }, 'Gate hang-up step cannot go on to the next menu');
                }
                resolve();
            });
        });
    }
};
