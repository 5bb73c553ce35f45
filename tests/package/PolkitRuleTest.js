// The example polkit rule decides as its comment says: the removable disks'
// open and unmount actions, for members of the group at the machine, nothing
// else. Runs the rule file under Node with the few parts of polkit it uses.
//   node PolkitRuleTest.js RULES_FILE
"use strict";
const fs = require("fs");
const vm = require("vm");

const rules = [];
const polkit = {
    Result: { YES: "yes", NO: "no", NOT_HANDLED: null },
    addRule: (rule) => rules.push(rule),
};
vm.runInNewContext(fs.readFileSync(process.argv[2], "utf8"), { polkit });
if (rules.length !== 1) throw new Error("expected one rule, found " + rules.length);

function decide({ action, removable, media = removable, local = true, active = true, groups = ["mmccards"] }) {
    const details = removable === undefined ? {} : { "drive.removable": removable, "drive.removable.media": media };
    const subject = { local, active, isInGroup: (group) => groups.includes(group) };
    return rules[0]({ id: action, lookup: (key) => details[key] }, subject);
}

const open = "org.freedesktop.udisks2.open-device";
const unmountOthers = "org.freedesktop.udisks2.filesystem-unmount-others";
const cases = [
    ["member opens a removable disk", { action: open, removable: "true" }, "yes"],
    ["member unmounts a removable disk's file system", { action: unmountOthers, removable: "true" }, "yes"],
    ["fixed disk", { action: open, removable: "false" }, null],
    ["external hard disk: removable drive, fixed media", { action: open, removable: "true", media: "false" }, null],
    ["disk without a drive (loop, partition table unknown)", { action: open }, null],
    ["system disk", { action: "org.freedesktop.udisks2.open-device-system", removable: "true" }, null],
    ["formatting is not granted", { action: "org.freedesktop.udisks2.modify-device", removable: "true" }, null],
    ["not a member", { action: open, removable: "true", groups: ["users"] }, null],
    ["remote session", { action: open, removable: "true", local: false }, null],
    ["inactive session", { action: open, removable: "true", active: false }, null],
];
let failures = 0;
for (const [name, input, expected] of cases) {
    const got = decide(input);
    if (got !== expected) {
        console.log(`FAIL ${name}: expected ${expected}, got ${got}`);
        ++failures;
    }
}
console.log(`${cases.length - failures} of ${cases.length} cases decided as expected`);
process.exit(failures === 0 ? 0 : 1);
