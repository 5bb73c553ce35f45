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

// The details as UDisks2 passes them for a drive (src/udisksdaemonutil.c,
// check_authorization_sync): "drive.removable" is "true" or left out,
// "drive.removable.bus" the connection bus, and "drive.removable.media" the
// drive's media compatibility (src/udiskslinuxdrive.c), sorted and joined
// with commas, left out when empty. A disk without a drive has none.
const drives = {
    sdReader: { "drive.removable": "true", "drive.removable.bus": "sdio", "drive.removable.media": "flash_sd" },
    multiCardReader: {
        "drive.removable": "true",
        "drive.removable.bus": "usb",
        "drive.removable.media": "flash_cf,flash_ms,flash_sd,flash_sm",
    },
    usbStick: { "drive.removable": "true", "drive.removable.bus": "usb", "drive.removable.media": "thumb" },
    usbHardDisk: { "drive.removable": "true", "drive.removable.bus": "usb" },
    firewireHardDisk: { "drive.removable": "true", "drive.removable.bus": "ieee1394" },
    usbFloppy: { "drive.removable": "true", "drive.removable.bus": "usb", "drive.removable.media": "floppy" },
    opticalDrive: {
        "drive.removable": "true",
        "drive.removable.media": "optical_cd,optical_cd_r,optical_dvd",
    },
    // Not what UDisks2 sends: the value the rule once tested for.
    trueAsMedia: { "drive.removable": "true", "drive.removable.media": "true" },
    fixedDisk: {},
    noDrive: {},
};

function decide({ action, drive, local = true, active = true, groups = ["mmccards"] }) {
    const details = drives[drive];
    if (details === undefined) throw new Error("no drive " + drive);
    const subject = { local, active, isInGroup: (group) => groups.includes(group) };
    return rules[0]({ id: action, lookup: (key) => details[key] }, subject);
}

const open = "org.freedesktop.udisks2.open-device";
const unmountOthers = "org.freedesktop.udisks2.filesystem-unmount-others";
const cases = [
    ["member opens a card in a built-in SD reader", { action: open, drive: "sdReader" }, "yes"],
    ["member opens a card in a multi-card reader", { action: open, drive: "multiCardReader" }, "yes"],
    ["member opens a USB stick", { action: open, drive: "usbStick" }, "yes"],
    ["member unmounts a card's file system", { action: unmountOthers, drive: "multiCardReader" }, "yes"],
    ["USB hard disk: removable drive, no media named", { action: open, drive: "usbHardDisk" }, null],
    ["FireWire hard disk", { action: open, drive: "firewireHardDisk" }, null],
    ["floppy drive", { action: open, drive: "usbFloppy" }, null],
    ["optical drive", { action: open, drive: "opticalDrive" }, null],
    ["\"true\" names no media", { action: open, drive: "trueAsMedia" }, null],
    ["fixed disk", { action: open, drive: "fixedDisk" }, null],
    ["disk without a drive (loop, partition table unknown)", { action: open, drive: "noDrive" }, null],
    ["system disk", { action: "org.freedesktop.udisks2.open-device-system", drive: "sdReader" }, null],
    ["formatting is not granted", { action: "org.freedesktop.udisks2.modify-device", drive: "sdReader" }, null],
    ["not a member", { action: open, drive: "sdReader", groups: ["users"] }, null],
    ["remote session", { action: open, drive: "sdReader", local: false }, null],
    ["inactive session", { action: open, drive: "sdReader", active: false }, null],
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
