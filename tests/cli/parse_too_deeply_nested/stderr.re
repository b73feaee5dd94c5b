tarnexc: deep\.tarnex:3:[0-9]+: too deeply nested\n
