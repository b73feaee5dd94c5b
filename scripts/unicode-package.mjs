// Shared by the table generators: finding the `unicode-7.0.0` npm package and failing loudly.

import { createRequire } from 'node:module';
import path from 'node:path';

export const packageName = 'unicode-7.0.0';

// A function that prints "<tool>: <message>" on standard error and ends the process with status 1.
export function failureReporter(tool) {
  return (message) => {
    console.error(`${tool}: ${message}`);
    process.exit(1);
  };
}

// The package directory: the first argument, or wherever Node resolves the package from the cwd.
export function packageDirectory(fail) {
  if (process.argv[2]) return path.resolve(process.argv[2]);
  const require = createRequire(path.join(process.cwd(), 'noop.js'));
  try {
    return path.dirname(require.resolve(`${packageName}/package.json`));
  } catch {
    fail(`cannot find ${packageName}; pass its directory, e.g. /tmp/ucd/node_modules/${packageName}`);
  }
}
