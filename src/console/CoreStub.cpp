// Keeps tarvo_core non-empty while it is being filled.
