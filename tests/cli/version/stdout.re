Version: 0\.1\.0\+commit\.[0-9a-f]{7}\n
