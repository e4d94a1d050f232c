// One LP through HiGHS's interior-point method without crossover, under
// node (the WebAssembly build): node lp_highs.js [FILE.mps[.gz]], with
// NODE_PATH reaching the highs package.
// Prints "RESULT <model status> <objective>"; without a file it only loads
// the solver (the empty run whose time the benchmark subtracts).
"use strict";
const fs = require("fs");
const zlib = require("zlib");
const loadHighs = require("highs");

(async () => {
  const highs = await loadHighs();
  const file = process.argv[2];
  if (!file) {
    console.log("RESULT empty 0");
    return;
  }
  let data = fs.readFileSync(file);
  if (file.endsWith(".gz")) data = zlib.gunzipSync(data);
  const model = highs.createModel({ format: "mps", data: new Uint8Array(data) });
  try {
    model.options.set({ solver: "ipm", run_crossover: "off", output_flag: false });
    model.run();
    console.log("RESULT", model.getModelStatus(), model.getObjectiveValue());
  } finally {
    model.dispose();
  }
})().catch((e) => {
  console.log("ERROR", String(e && e.message ? e.message : e).split("\n")[0]);
  process.exit(1);
});
