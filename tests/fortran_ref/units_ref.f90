! Reference unit table for au, solar mass and G = 1, printed with the layouts of the table.
program units_ref
  implicit none
  real(8), parameter :: gg = 6.672041d-8, c = 2.997924d10, fourpi = 12.5663706144d0
  real(8), parameter :: au = 1.496d13, solarm = 1.9891d33
  real(8) :: udist, umass, utime, uvel, ucharge
  udist = au
  umass = solarm
  utime = sqrt(udist**3/(gg*umass))
  uvel = udist/utime
  ucharge = sqrt(umass*udist/fourpi)
  write(*,"(a)") ' --- code units --- '
  write(*,"(/,3(a,es10.3,1x),a)") '     Mass: ',umass,'g       Length: ',udist,'cm    Time: ',utime,'s'
  write(*,"(3(a,es10.3,1x),a)") '  Density: ',umass/udist**3,'g/cm^3  Energy: ',umass*uvel**2, &
       'erg   En/m: ',uvel**2,'erg/g'
  write(*,"(2(a,es10.3,1x),a)") ' Velocity: ',uvel,'cm/s    Bfield: ',umass/(ucharge*utime),'G'
  write(*,"(3(a,es10.3,1x),/)") '        G: ',gg*umass*utime**2/udist**3,'             c: ',c*utime/udist, &
       '      mu_0: ',ucharge**2*fourpi/(umass*udist)
end program units_ref
