// Keeps the windows library non-empty until the first window lands.
