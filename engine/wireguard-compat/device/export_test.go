package device

import "time"

// SetResolveTiming shortens the re-resolution timing for a test and returns what restores it.
func SetResolveTiming(retry, stale time.Duration) (restore func()) {
	oldRetry, oldStale := resolveRetryInterval, handshakeStaleAfter
	resolveRetryInterval, handshakeStaleAfter = retry, stale
	return func() { resolveRetryInterval, handshakeStaleAfter = oldRetry, oldStale }
}
