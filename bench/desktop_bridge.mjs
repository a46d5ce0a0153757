// Bridge round trip: drives kestrun-desktop through WebKitWebDriver and times invoke() in the page.
//   node desktop_bridge.mjs <shell binary>
import { openShell } from "../desktop/tools/webdriver.mjs";

const { wd, sessionId, close } = await openShell(process.argv[2]);
const measure = (command, args, n, parallel) =>
  wd("POST", `/session/${sessionId}/execute/async`, {
    args: [],
    script: `const done = arguments[arguments.length - 1];
      (async () => {
        const call = () => window.kestrunShell.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});
        for (let i = 0; i < 20; i++) await call();
        const t0 = performance.now();
        if (${parallel}) await Promise.all(Array.from({ length: ${n} }, call));
        else for (let i = 0; i < ${n}; i++) await call();
        done(performance.now() - t0);
      })().catch(e => done(String(e)));`,
  });
const seq = 500;
const immediate = await measure(
  "set_tray_labels",
  { open: "a", disconnect: "b", quit: "c" },
  seq,
  false,
);
const pooled = await measure("device_name", {}, seq, false);
const burst = await measure("device_name", {}, 500, true);
console.log(
  `bridge round trip, immediate command (set_tray_labels): ${(immediate / seq).toFixed(3)} ms per call (${seq} sequential)`,
);
console.log(
  `bridge round trip, pooled command (device_name): ${(pooled / seq).toFixed(3)} ms per call (${seq} sequential)`,
);
console.log(
  `bridge, 500 parallel device_name calls: ${burst.toFixed(1)} ms in all`,
);
await close();
