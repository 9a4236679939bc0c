ardour { ["type"] = "dsp", name = "Tumbrix check tap", category = "Utility", license = "MIT", author = "Tumbrix",
	description = "The tempo check's recorder: lets the sound through and keeps its left channel, from the block in which its shared memory asks for a number of samples until it has them." }

-- Shared memory: the number of samples asked for (0 for none), the number kept so far, then the samples.

function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

local capacity = 0

function dsp_init (sample_rate)
	capacity = 10 * sample_rate
	self:shmem ():allocate (2 + capacity)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	for c = 1, 2 do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
	end
	local shm = self:shmem ()
	local wanted = math.min (shm:atomic_get_int (0), capacity)
	local kept = shm:atomic_get_int (1)
	local n = math.min (n_samples, wanted - kept)
	if n > 0 then
		ARDOUR.DSP.copy_vector (shm:to_float (2 + kept), outs[1], n)
		shm:atomic_set_int (1, kept + n)
	end
end
