ardour {
	["type"]    = "dsp",
	name        = "RAVLUND capture",
	category    = "Utility",
	license     = "MIT",
	author      = "RAVLUND tests",
	description = [[Passes audio through and keeps the first seconds of the roll, by transport position, in shared memory for the session script.]]
}

-- Shared memory: int 0 holds the highest position written + 1; floats from
-- index 1 hold the left channel, then the right, `length` samples each.
local length = 0

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (rate)
	length = math.floor (2.5 * rate)
	self:shmem ():allocate (1 + 2 * length)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local shmem = self:shmem ()
	for c = 1, #outs do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
	end
	if not Session:transport_rolling () then
		return
	end
	local start = Session:transport_sample ()
	if start < 0 or start + n_samples > length then
		return
	end
	for c = 1, 2 do
		ARDOUR.DSP.copy_vector (shmem:to_float (1 + (c - 1) * length + start), outs[c], n_samples)
	end
	if start + n_samples > shmem:atomic_get_int (0) then
		shmem:atomic_set_int (0, start + n_samples)
	end
end
