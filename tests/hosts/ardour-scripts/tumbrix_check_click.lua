ardour { ["type"] = "dsp", name = "Tumbrix check click", category = "Utility", license = "MIT", author = "Tumbrix",
	description = "The tempo check's click: a 10 ms burst of 1 kHz at half of full scale into both channels at the start of every period, as long as its shared memory holds the period in samples; silence otherwise." }

-- Shared memory: one integer, the period in samples, or 0 for silence. The first burst begins with the
-- first block in which the period is set.

function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

local rate = 48000
local burst = 480
local count = 0

function dsp_init (sample_rate)
	rate = sample_rate
	burst = math.floor (0.01 * sample_rate + 0.5)
	self:shmem ():allocate (1)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local period = self:shmem ():atomic_get_int (0)
	for c = 1, 2 do
		local out = outs[c]:array ()
		for s = 1, n_samples do
			local t = period > 0 and (count + s - 1) % period or burst
			out[s] = t < burst and 0.5 * math.sin (2 * math.pi * 1000 * t / rate) or 0
		end
	end
	count = period > 0 and count + n_samples or 0
end
