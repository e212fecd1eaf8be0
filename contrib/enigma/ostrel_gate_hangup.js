/*
 * ostrel_gate_hangup.js: an ENiGMA½ menu step to run right after the security gate
 * door. ENiGMA½ takes every caller back to its menus when a door ends, and only logs
 * the door's exit status; the gate leaves HANGUP.NOW in its node directory when it
 * rejects a caller, so this step disconnects the caller when it finds that file.
 *
 * Copy it into ENiGMA½'s mods/ folder and name it in the door's `next`; see README.md.
 */
'use strict';

const fs = require('fs');

const { MenuModule, MenuFlags } = require('../core/menu_module.js');
const { removeClient } = require('../core/client_connections.js');
const UserProps = require('../core/user_property.js');

exports.moduleInfo = {
    name: 'Security gate hang-up',
    desc: 'Disconnects a caller the security gate door rejected',
    author: 'Ostrel Security Guard',
};

// The mark's name in lower case: DOS names have no case, so any spelling counts.
const HANG_UP_MARK = 'hangup.now';

// The placeholder in the configured node directory that stands for the node number.
const NODE_PLACEHOLDER = '{node}';

// Picks the hang-up marks out of a directory's entry names (HANGUP.NOW, hangup.now, ...).
function hangUpMarks(names) {
    return names.filter(name => name.toLowerCase() === HANG_UP_MARK);
}

// The node directory of this call: ENiGMA½ numbers its connections from 1, as the
// door's `{node}` argument does, so the step's path takes the same placeholder.
function nodeDirectory(template, node) {
    return template.split(NODE_PLACEHOLDER).join(String(node));
}

// Whether the caller is let go, from what the node directory showed: a mark means the
// gate rejected the caller (or the door command failed closed); a directory that
// could not be read means the gate could not have challenged anyone there either,
// so the caller goes only when the step is set to fail closed.
function verdict(found, failClosed) {
    if (found.error) {
        return { hangUp: failClosed, why: `node directory unreadable (${found.error.code || found.error.message})` };
    }
    if (found.marks.length > 0) {
        return { hangUp: true, why: `${found.marks.join(', ')} left by the door` };
    }
    return { hangUp: false, why: 'no hang-up mark' };
}

// Lists the node directory for marks; a listing that fails is reported, not thrown.
async function lookForMarks(dir) {
    try {
        return { marks: hangUpMarks(await fs.promises.readdir(dir)) };
    } catch (error) {
        return { error };
    }
}

// The marks' modification times, read before they are removed (one already gone reads as null).
async function markTimes(dir, marks) {
    return Promise.all(
        marks.map(name =>
            fs.promises.lstat(`${dir}/${name}`).then(
                st => st.mtimeMs,
                () => null
            )
        )
    );
}

// Removes the marks so that the next call on this node starts clean; unlink never
// follows a link, and one that cannot be removed is returned with its error.
async function removeMarks(dir, marks) {
    const failures = [];
    for (const name of marks) {
        try {
            await fs.promises.unlink(`${dir}/${name}`);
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
        this.failClosed = config.failClosed !== undefined && config.failClosed !== false;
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

    // Looks at the node directory, clears the marks, and acts on the verdict, which
    // is settled before the clearing so that nothing going wrong there lets a
    // rejected caller stay.
    async afterDoor() {
        if (typeof this.nodeDirTemplate !== 'string' || this.nodeDirTemplate === '') {
            this.client.log.error('Gate hang-up step: config.nodeDir is not set');
            return this.finish(verdict({ error: new Error('nodeDir not set') }, this.failClosed));
        }
        const dir = nodeDirectory(this.nodeDirTemplate, this.client.node);
        const found = await lookForMarks(dir);
        const result = verdict(found, this.failClosed);
        if (found.error) {
            this.client.log.error(
                { nodeDir: dir, error: found.error.message, failClosed: this.failClosed },
                'Gate hang-up step cannot read the node directory'
            );
        } else if (found.marks.length > 0) {
            try {
                await this.clearMarks(dir, found.marks);
            } catch (error) {
                this.client.log.error({ nodeDir: dir, error: error.message }, 'Gate hang-up step cannot clear the mark');
            }
        }
        return this.finish(result, dir);
    }

    // Removes the marks, and says so in the log when one is older than this caller's
    // log-on: the door command should have removed it when it started.
    async clearMarks(dir, marks) {
        const times = await markTimes(dir, marks);
        const logOn = Date.parse(this.client.user.getProperty(UserProps.LastLoginTs) || '');
        if (times.some(t => t !== null && Number.isFinite(logOn) && t < logOn)) {
            this.client.log.warn(
                { nodeDir: dir, marks },
                'HANGUP.NOW predates this caller\'s log-on: the door command did not remove an earlier call\'s mark'
            );
        }
        for (const failure of await removeMarks(dir, marks)) {
            this.client.log.error({ nodeDir: dir, ...failure }, 'Gate hang-up step cannot remove the mark');
        }
    }

    // Disconnects the caller, or goes on to the step's `next` (without one, back to
    // the menu the door was chosen from).
    finish(result, dir) {
        if (result.hangUp) {
            this.client.log.info({ nodeDir: dir, reason: result.why }, 'Gate hang-up step disconnects the caller');
            removeClient(this.client);
            return;
        }
        this.client.log.debug({ nodeDir: dir, reason: result.why }, 'Gate hang-up step lets the caller go on');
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
